#include <gtest/gtest.h>

#include "ui/text_search/text_search.h"

namespace nuvra::ui {
namespace {

std::u32string folded_of(std::string_view text) {
    const SearchText prepared = text_search_prepare(text);
    return {prepared.folded.begin(), prepared.folded.end()};
}

std::vector<char32_t> chars(std::u32string_view text) { return {text.begin(), text.end()}; }

SearchWord query(std::string_view text) {
    const SearchText prepared = text_search_prepare(text);
    return settings_search_word(prepared.folded);
}

TEST(UiTextSearch, FoldingTable) {
    struct Case {
        std::string_view text;
        std::u32string_view folded;
    };
    const Case cases[] = {
        {"\u00c4rger", U"arger"},
        {"Stra\u00dfe", U"strasse"},
        {"e\u0301", U"e"},
        {"\uff21\uff22\uff23", U"abc"},  // full-width capitals end in lower case
        {"\u3042", U"\u30a2"},          // hiragana a to katakana a
        {"a\u3000b", U"a b"},
        {"\u0130stanbul", U"istanbul"},
        {"\u0391\u0392\u0393", U"\u03b1\u03b2\u03b3"},  // other letters by their lower-case mapping
        {"\u00c6on \u0152uvre", U"aeon oeuvre"},
    };
    for (const Case& c : cases) EXPECT_EQ(folded_of(c.text), c.folded) << c.text;
}

TEST(UiTextSearch, SpansPointAtTheSourceBytes) {
    const SearchText arger = text_search_prepare("\u00c4rger");
    EXPECT_EQ(arger.spans[0], (ByteSpan{0, 2}));
    const SearchText accent = text_search_prepare("e\u0301x");
    EXPECT_EQ(accent.spans[0], (ByteSpan{0, 3}));  // the combining mark joins the e
    const SearchText strasse = text_search_prepare("Stra\u00dfe");
    EXPECT_EQ(strasse.spans[4], (ByteSpan{4, 6}));
    EXPECT_EQ(strasse.spans[5], (ByteSpan{4, 6}));
}

TEST(UiTextSearch, WordsSplitAtSpacesPunctuationAndScriptClass) {
    using Words = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(text_search_prepare("abc\u6f22\u5b57").words, (Words{{0, 3}, {3, 5}}));
    EXPECT_EQ(text_search_prepare("a\u3000b").words, (Words{{0, 1}, {2, 3}}));
    EXPECT_EQ(text_search_prepare("3D-output (beta)").words, (Words{{0, 2}, {3, 9}, {11, 15}}));
    EXPECT_EQ(text_search_prepare("\u00a9x").words, (Words{{1, 2}}));  // © is no word character
}

TEST(UiTextSearch, ScoresAgainstBrightness) {
    const SearchText text = text_search_prepare("Screen brightness");
    struct Case {
        SearchWord word;
        bool is_fuzzy;
        bool is_found;
        float score;
        std::pair<std::uint64_t, std::uint64_t> range;
    };
    const Case cases[] = {
        {query("brightness"), false, true, 1.0f, {7, 17}},
        {query("bri"), false, true, 0.9f, {7, 10}},
        {query("ness"), false, true, 0.7f, {13, 17}},
        {query("ht"), false, false, 0, {}},
        {{chars(U"ht"), 0, true}, false, true, 0.7f, {11, 13}},
        {query("brigthness"), true, true, 0.6f, {7, 17}},
        {query("brigthness"), false, false, 0, {}},
        {{chars(U"xrightness"), 1, false}, true, false, 0, {}},
        {query("brightnes"), true, true, 0.9f, {7, 16}},
        {query("brihgt"), true, true, 0.55f, {7, 13}},  // a prefix within one transposition: "bright"
    };
    for (const Case& c : cases) {
        const SearchMatch match = text_search_score(c.word, text, c.is_fuzzy);
        const std::u32string word(c.word.folded.begin(), c.word.folded.end());
        EXPECT_EQ(match.is_found, c.is_found) << word.size();
        if (!c.is_found || !match.is_found) continue;
        EXPECT_FLOAT_EQ(match.score, c.score) << word.size();
        EXPECT_EQ(match.range, c.range) << word.size();
    }
}

TEST(UiTextSearch, FirstWordWinsATie) {
    const SearchText text = text_search_prepare("colour colours");
    EXPECT_EQ(text_search_score(query("col"), text, false).range, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
}

TEST(UiTextSearch, CafeHitsCafeWithTheAccentedBytes) {
    const std::string label = "Caf\u00e9 au lait";
    const SearchText text = text_search_prepare(label);
    const std::vector<SearchWord> words = {query("cafe")};
    const bool fuzzy[] = {true};
    EXPECT_EQ(search_hit_ranges(words, fuzzy, text), (std::vector<ByteSpan>{{0, 5}}));
}

TEST(UiTextSearch, HitRangesMergeWhenTheyTouch) {
    const SearchText text = text_search_prepare("abcdefghi");
    const auto ranges = [&](std::vector<std::string_view> parts) {
        std::vector<SearchWord> words;
        for (auto part : parts) words.push_back({{part.begin(), part.end()}, 0, true});
        const bool no_fuzzy[8] = {};
        return search_hit_ranges(words, std::span<const bool>(no_fuzzy, parts.size()), text);
    };
    EXPECT_EQ(ranges({"efghi", "abcd"}), (std::vector<ByteSpan>{{0, 9}}));
    EXPECT_EQ(ranges({"abcd", "fghi"}), (std::vector<ByteSpan>{{0, 4}, {5, 9}}));
    EXPECT_TRUE(ranges({"xyz"}).empty());
    const std::vector<SearchWord> two = {{{U'a'}, 0, true}, {{U'i'}, 0, true}};
    const bool one_flag[] = {false};
    EXPECT_EQ(search_hit_ranges(two, one_flag, text), (std::vector<ByteSpan>{{0, 1}})) << "words without a flag";
}

}  // namespace
}  // namespace nuvra::ui
