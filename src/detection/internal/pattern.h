// A compiled regular expression for the fixed name-pattern lists (PCRE2 syntax: "(?i)" prefixes,
// \b with the underscore as a word character, leftmost-first search). Immutable after
// construction, so many threads may search with one pattern at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

struct pcre2_real_code_8;

namespace nuvra::detection::internal {

struct MatchSpan {
    std::size_t begin;
    std::size_t end;
};

class Pattern {
public:
    // Compiles `source`. A fixed pattern that does not compile is a programming error: the process
    // ends with the message "<failure_prefix>: <compiler error>".
    static Pattern compile_or_die(std::string_view source, std::string_view failure_prefix);

    // The leftmost match in `text`, if any.
    std::optional<MatchSpan> search(std::string_view text) const;
    bool matches(std::string_view text) const { return search(text).has_value(); }

private:
    struct Free {
        void operator()(pcre2_real_code_8* code) const;
    };
    explicit Pattern(pcre2_real_code_8* code) : code_(code) {}
    std::unique_ptr<pcre2_real_code_8, Free> code_;
};

}  // namespace nuvra::detection::internal
