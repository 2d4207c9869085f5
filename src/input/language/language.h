// The built-in table of languages that file names and metadata tags are matched against.
// Pure functions over constant data; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace nuvra::input {

struct LanguageEntry {
    std::string_view code;         // two-letter ISO 639-1 code
    std::string_view native_name;  // the language's own name, UTF-8
};

// Matches `word` (ASCII case ignored) against the two-letter code or a three-letter code of each
// of the 41 known languages: "en" and "eng" give ("en", "English"), "ger" gives "de".
std::optional<LanguageEntry> lookup_language(std::string_view word);

}  // namespace nuvra::input
