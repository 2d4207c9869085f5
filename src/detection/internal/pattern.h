// A compiled regular expression for the fixed name-pattern lists (PCRE2 syntax: "(?i)" prefixes,
// \b with the underscore as a word character, leftmost-first search). Immutable after
// construction, so many threads may search with one pattern at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One entry of a fixed pattern list and what a match means.
template <class Data>
struct PatternEntry {
    Pattern pattern;
    Data data;
};

// Compiles a fixed list in order; a pattern that does not compile ends the process with
// "<label> regex <pattern>: <error>".
template <class Data>
std::vector<PatternEntry<Data>> compile_pattern_list(std::string_view label,
                                                     std::initializer_list<std::pair<std::string_view, Data>> sources) {
    std::vector<PatternEntry<Data>> entries;
    for (const auto& [source, data] : sources) {
        entries.push_back({Pattern::compile_or_die(source, std::string(label) + " regex " + std::string(source)), data});
    }
    return entries;
}

// What the first entry that matches anywhere in `text` means, if any entry does.
template <class Data>
const Data* first_match(const std::vector<PatternEntry<Data>>& list, std::string_view text) {
    for (const PatternEntry<Data>& entry : list)
        if (entry.pattern.matches(text)) return &entry.data;
    return nullptr;
}

}  // namespace nuvra::detection::internal
