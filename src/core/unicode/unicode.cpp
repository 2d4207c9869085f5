#include "core/unicode/unicode.h"

#include <fribidi.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "core/utf8.h"

namespace nuvra::unicode {

LowerChars lower_case_full(char32_t c) {
    if (c < 0x80) return {{c >= 'A' && c <= 'Z' ? c + 32 : c, 0, 0}, 1};
    UChar source[2];
    int32_t length = 0;
    UBool is_error = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(c), is_error);
    if (is_error) return {{c, 0, 0}, 1};
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lowered, 8, source, length, "", &status);
    if (U_FAILURE(status) || n > 8) return {{c, 0, 0}, 1};
    LowerChars out;
    for (int32_t i = 0; i < n && out.count < 3;) {
        UChar32 unit = 0;
        U16_NEXT(lowered, i, n, unit);
        out.chars[out.count++] = static_cast<char32_t>(unit);
    }
    return out;
}

std::string to_lower_full(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            ++i;
            continue;
        }
        const LowerChars lower = lower_case_full(utf8::next_code_point(text, i));
        for (const char32_t c : lower.view()) utf8::append(out, c);
    }
    return out;
}

std::vector<std::uint8_t> bidi_levels(std::span<const char32_t> paragraph) {
    std::vector<std::uint8_t> levels(paragraph.size(), 0);
    if (std::none_of(paragraph.begin(), paragraph.end(), [](char32_t c) { return c >= 0x0590; })) return levels;
    const std::vector<FriBidiChar> codes(paragraph.begin(), paragraph.end());
    const auto n = static_cast<FriBidiStrIndex>(codes.size());
    std::vector<FriBidiCharType> types(codes.size());
    std::vector<FriBidiBracketType> brackets(codes.size());
    std::vector<FriBidiLevel> resolved(codes.size());
    fribidi_get_bidi_types(codes.data(), n, types.data());
    fribidi_get_bracket_types(codes.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, resolved.data()) == 0)
        return levels;  // out of memory: left to right
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(resolved[i]);
    return levels;
}

}  // namespace nuvra::unicode
