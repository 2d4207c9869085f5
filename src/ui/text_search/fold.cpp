#include <algorithm>

#include "core/unicode/unicode.h"
#include "ui/text_search/text_search.h"

namespace nuvra::ui {
namespace {

// Latin letters with accents and ligatures that search treats as their base letters.
struct FoldRange {
    char32_t first, last;
    std::u32string_view to;
};
constexpr FoldRange kLatinFolds[] = {
    {0xC0, 0xC5, U"a"},     {0xE0, 0xE5, U"a"},     {0x100, 0x105, U"a"},   {0xC6, 0xC6, U"ae"},
    {0xE6, 0xE6, U"ae"},    {0xC7, 0xC7, U"c"},     {0xE7, 0xE7, U"c"},     {0x106, 0x10D, U"c"},
    {0xD0, 0xD0, U"d"},     {0xF0, 0xF0, U"d"},     {0x10E, 0x111, U"d"},   {0xC8, 0xCB, U"e"},
    {0xE8, 0xEB, U"e"},     {0x112, 0x11B, U"e"},   {0x11C, 0x123, U"g"},   {0x124, 0x127, U"h"},
    {0xCC, 0xCF, U"i"},     {0xEC, 0xEF, U"i"},     {0x128, 0x131, U"i"},   {0x132, 0x133, U"ij"},
    {0x134, 0x135, U"j"},   {0x136, 0x138, U"k"},   {0x139, 0x142, U"l"},   {0xD1, 0xD1, U"n"},
    {0xF1, 0xF1, U"n"},     {0x143, 0x14B, U"n"},   {0xD2, 0xD6, U"o"},     {0xD8, 0xD8, U"o"},
    {0xF2, 0xF6, U"o"},     {0xF8, 0xF8, U"o"},     {0x14C, 0x151, U"o"},   {0x152, 0x153, U"oe"},
    {0x154, 0x159, U"r"},   {0x15A, 0x161, U"s"},   {0x17F, 0x17F, U"s"},   {0xDF, 0xDF, U"ss"},
    {0x1E9E, 0x1E9E, U"ss"}, {0x162, 0x167, U"t"},  {0xDE, 0xDE, U"th"},    {0xFE, 0xFE, U"th"},
    {0xD9, 0xDC, U"u"},     {0xF9, 0xFC, U"u"},     {0x168, 0x173, U"u"},   {0x174, 0x175, U"w"},
    {0xDD, 0xDD, U"y"},     {0xFD, 0xFD, U"y"},     {0xFF, 0xFF, U"y"},     {0x176, 0x178, U"y"},
    {0x179, 0x17E, U"z"},
};

FoldedChar of(std::u32string_view chars) {
    FoldedChar out;
    for (const char32_t c : chars.substr(0, 3)) out.chars[out.count++] = c;
    return out;
}

FoldedChar single(char32_t c) { return {{c, 0, 0}, 1}; }

FoldedChar lower_case(char32_t c) { return of(unicode::lower_case_full(c).view()); }

}  // namespace

FoldedChar search_fold_char(char32_t c) {
    if (c >= 0x300 && c <= 0x36F) return {};
    for (const FoldRange& range : kLatinFolds)
        if (c >= range.first && c <= range.last) return of(range.to);
    if (c == 0x3000) return of(U" ");
    if (c >= 0x3041 && c <= 0x3096) return single(c + 0x60);  // hiragana to katakana
    if (c >= 0xFF01 && c <= 0xFF5E) return search_fold_char(c - 0xFEE0);  // full-width to ASCII, folded again
    return lower_case(c);
}

bool is_cjk_class(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F);
}

}  // namespace nuvra::ui
