#include "ui/text_search/text_search.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <unicode/uchar.h>

#include "core/utf8.h"

namespace nuvra::ui {
namespace {

bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c <= 0xA9) return false;
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

using Chars = std::span<const char32_t>;

bool starts_with(Chars word, Chars prefix) {
    return prefix.size() <= word.size() && std::equal(prefix.begin(), prefix.end(), word.begin());
}

std::optional<std::size_t> find_inside(Chars word, Chars part) {
    if (part.empty() || part.size() > word.size()) return std::nullopt;
    const auto it = std::search(word.begin(), word.end(), part.begin(), part.end());
    if (it == word.end()) return std::nullopt;
    return static_cast<std::size_t>(it - word.begin());
}

// Optimal-string-alignment distances of q to every prefix of w (the last row), or none as soon as
// a whole row exceeds the budget.
std::optional<std::vector<std::size_t>> prefix_distances(Chars q, Chars w, std::size_t budget) {
    const std::size_t n = w.size();
    std::vector<std::size_t> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= q.size(); ++i) {
        current[0] = i;
        std::size_t row_min = current[0];
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t substitution = previous[j - 1] + (q[i - 1] == w[j - 1] ? 0 : 1);
            std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && q[i - 1] == w[j - 2] && q[i - 2] == w[j - 1]) best = std::min(best, before[j - 2] + 1);
            current[j] = best;
            row_min = std::min(row_min, best);
        }
        if (row_min > budget) return std::nullopt;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous;
}

struct Candidate {
    float score = 0;
    std::size_t first = 0, end = 0;  // within the word
};

std::optional<Candidate> fuzzy_candidate(const SearchWord& word, Chars w) {
    const Chars q = word.folded;
    const std::size_t m = q.size(), n = w.size();
    if (m == 0 || n == 0) return std::nullopt;
    const std::size_t same_first = q[0] == w[0] ? 1 : 0;
    if (word.max_distance == 0 && same_first == 0) return std::nullopt;
    const std::size_t budget = word.max_distance - (1 - same_first);
    if (budget + n < m) return std::nullopt;
    const auto distances = prefix_distances(q, w, budget);
    if (!distances) return std::nullopt;
    const auto score_of = [&](float base, std::size_t distance) {
        return base - 0.1f * (static_cast<float>(distance) - static_cast<float>(same_first));
    };
    if ((*distances)[n] <= budget) return Candidate{score_of(0.6f, (*distances)[n]), 0, n};
    std::optional<std::size_t> best;
    const std::size_t from = budget >= m ? 1 : m - budget;
    for (std::size_t k = from; k < n; ++k) {
        const std::size_t d = (*distances)[k];
        if (d > budget) continue;
        if (!best) {
            best = k;
            continue;
        }
        const std::size_t bd = (*distances)[*best];
        const auto gap = [&](std::size_t length) { return length > m ? length - m : m - length; };
        if (d < bd || (d == bd && (gap(k) < gap(*best) || (gap(k) == gap(*best) && k < *best)))) best = k;
    }
    if (!best) return std::nullopt;
    return Candidate{score_of(0.55f, (*distances)[*best]), 0, *best};
}

std::optional<Candidate> score_word(const SearchWord& word, Chars w, bool is_fuzzy) {
    const Chars q = word.folded;
    if (std::equal(q.begin(), q.end(), w.begin(), w.end())) return Candidate{1.0f, 0, w.size()};
    if (starts_with(w, q)) return Candidate{0.9f, 0, q.size()};
    if (q.size() > 2 || word.matches_inside)
        if (const auto at = find_inside(w, q)) return Candidate{0.7f, *at, *at + q.size()};
    if (is_fuzzy) return fuzzy_candidate(word, w);
    return std::nullopt;
}

}  // namespace

void search_fold_push(SearchText& text, char32_t folded, ByteSpan source) {
    text.folded.push_back(folded);
    text.spans.push_back(source);
}

SearchText text_search_prepare(std::string_view source) {
    SearchText text;
    for (std::size_t i = 0; i < source.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::next_code_point(source, i);
        const FoldedChar folded = search_fold_char(c);
        if (folded.count == 0) {
            // A combining mark: the highlight of the character before it covers it too.
            if (!text.spans.empty()) text.spans.back().end = i;
            continue;
        }
        for (std::uint8_t k = 0; k < folded.count; ++k) search_fold_push(text, folded.chars[k], {start, i});
    }
    for (std::size_t i = 0; i < text.folded.size();) {
        if (!is_word_char(text.folded[i])) {
            ++i;
            continue;
        }
        const bool is_cjk = is_cjk_class(text.folded[i]);
        std::size_t end = i + 1;
        while (end < text.folded.size() && is_word_char(text.folded[end]) && is_cjk_class(text.folded[end]) == is_cjk)
            ++end;
        text.words.emplace_back(i, end);
        i = end;
    }
    return text;
}

SearchWord settings_search_word(std::span<const char32_t> folded) {
    SearchWord word{.folded = {folded.begin(), folded.end()}};
    if (std::any_of(folded.begin(), folded.end(), is_cjk_class)) {
        word.matches_inside = true;
        return word;
    }
    word.max_distance = folded.size() <= 3 ? 0 : folded.size() <= 7 ? 1 : 2;
    return word;
}

SearchMatch text_search_score(const SearchWord& word, const SearchText& text, bool is_fuzzy) {
    SearchMatch match;
    const Chars all = text.folded;
    for (const auto& [first, end] : text.words) {
        const auto candidate = score_word(word, all.subspan(first, end - first), is_fuzzy);
        if (!candidate || (match.is_found && !(candidate->score > match.score))) continue;
        match = {true, candidate->score, {first + candidate->first, first + candidate->end}};
    }
    return match;
}

std::vector<ByteSpan> search_hit_ranges(std::span<const SearchWord> words, std::span<const bool> fuzzy,
                                        const SearchText& text) {
    std::vector<ByteSpan> ranges;
    const std::size_t count = std::min(words.size(), fuzzy.size());
    for (std::size_t i = 0; i < count; ++i) {
        const SearchMatch match = text_search_score(words[i], text, fuzzy[i]);
        if (!match.is_found || match.range.first >= match.range.second) continue;
        ranges.push_back({text.spans[match.range.first].start, text.spans[match.range.second - 1].end});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.start < b.start; });
    std::vector<ByteSpan> merged;
    for (const ByteSpan& range : ranges) {
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

}  // namespace nuvra::ui
