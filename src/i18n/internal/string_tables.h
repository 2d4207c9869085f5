// The loaded string tables: one key-to-text map per UI language, and the lookup with its
// English fallback. Internal to i18n and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "i18n/i18n.h"

namespace nuvra::i18n::internal {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StringTable = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// Parses one table: a JSON object whose values are all strings. Keys ending in ".macos" are
// dropped. On any error logs "i18n: bundle parse failed: ..." and gives an empty table.
StringTable parse_string_table(std::string_view json_text);

class StringTables {
public:
    // `texts` in language index order; missing languages get empty tables.
    explicit StringTables(std::span<const std::string_view> texts);

    // The key's text in `language` (above 8: English) when that table holds it, else in English;
    // absent when neither does. The view lives as long as this object.
    std::optional<std::string_view> find(std::string_view key, std::uint8_t language) const;

    const StringTable& table(std::uint8_t language) const;

private:
    std::array<StringTable, kLanguageCount> tables_;
};

// The nine JSON texts compiled into the program (generated from assets/i18n).
std::span<const std::string_view> builtin_table_texts();

}  // namespace nuvra::i18n::internal
