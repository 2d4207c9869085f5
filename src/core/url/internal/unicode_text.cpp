#include "core/url/internal/unicode_text.h"

namespace nuvra::url::internal {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& index) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    std::size_t len = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        value = lead & 0x07;
    } else {
        ++index;
        return replacement;
    }
    if (index + len > text.size()) {
        ++index;
        return replacement;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (!is_continuation(byte(index + k))) {
            ++index;
            return replacement;
        }
        value = (value << 6) | (byte(index + k) & 0x3F);
    }
    const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++index;
        return replacement;
    }
    index += len;
    return value;
}

bool is_unicode_whitespace(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_whitespace(next_code_point(text, next))) break;
        begin = next;
    }
    // Walk forwards remembering where the last non-space code point ends; UTF-8 cannot be
    // decoded backwards as simply.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        if (!is_unicode_whitespace(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

}  // namespace nuvra::url::internal
