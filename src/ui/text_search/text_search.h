// Text search of the settings window: folding text for matching (case, accents, full-width forms,
// kana variants), splitting it into words, scoring a query word against a prepared text (exact,
// prefix, substring, then edit distance with transpositions) and turning matches into byte ranges
// of the original text for highlighting. Pure functions over values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvra::ui {

// The characters one character folds to: none (combining marks), one, or up to three.
struct FoldedChar {
    std::array<char32_t, 3> chars{};
    std::uint8_t count = 0;
};
FoldedChar search_fold_char(char32_t c);

// The CJK class: Hangul jamo and syllables, kana, CJK ideographs and half-width katakana.
bool is_cjk_class(char32_t c);

struct ByteSpan {
    std::uint64_t start = 0, end = 0;
    bool operator==(const ByteSpan&) const = default;
};

// A text prepared for search; the same form serves queries and searched texts.
struct SearchText {
    std::vector<char32_t> folded;
    std::vector<ByteSpan> spans;  // per folded character: the bytes of its source character
    std::vector<std::pair<std::uint64_t, std::uint64_t>> words;  // [first, end) into `folded`
};

struct SearchWord {
    std::vector<char32_t> folded;
    std::uint64_t max_distance = 0;
    bool matches_inside = false;  // may match inside a longer word even below three characters
};

struct SearchMatch {
    bool is_found = false;
    float score = 0;
    std::pair<std::uint64_t, std::uint64_t> range;  // [first, end) of folded characters
};

SearchText text_search_prepare(std::string_view text);
// Appends one folded character with the byte span of its source character.
void search_fold_push(SearchText& text, char32_t folded, ByteSpan source);

// The settings search's word rule: CJK words match exactly, anywhere inside a word; others allow
// 0 edits up to 3 characters, 1 up to 7 and 2 from 8.
SearchWord settings_search_word(std::span<const char32_t> folded);

// The best-scoring word of `text` for `word` (the first one on a tie).
SearchMatch text_search_score(const SearchWord& word, const SearchText& text, bool is_fuzzy);

// Byte ranges of `text`'s source that the words match, sorted and merged. Words pair with the
// flags by position; words without a flag take no part.
std::vector<ByteSpan> search_hit_ranges(std::span<const SearchWord> words, std::span<const bool> fuzzy,
                                        const SearchText& text);

}  // namespace nuvra::ui
