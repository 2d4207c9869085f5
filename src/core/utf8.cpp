#include "core/utf8.h"

namespace nuvra::utf8 {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF are invalid).
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t len;
    unsigned min_second = 0x80, max_second = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) min_second = 0xA0;
        if (lead == 0xED) max_second = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) min_second = 0x90;
        if (lead == 0xF4) max_second = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string sanitize(std::string_view bytes) {
    std::string out;
    std::size_t i = 0, clean_from = 0;
    bool changed = false;
    while (i < bytes.size()) {
        const std::size_t len = sequence_length(bytes, i);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(bytes.substr(clean_from, i - clean_from));
        out += "\xEF\xBF\xBD";
        changed = true;
        clean_from = ++i;
    }
    if (!changed) return std::string(bytes);
    out.append(bytes.substr(clean_from));
    return out;
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t next_code_point(std::string_view text, std::size_t& index) {
    const std::size_t len = sequence_length(text, index);
    if (len == 0) {
        ++index;
        return 0xFFFD;
    }
    const auto lead = static_cast<unsigned char>(text[index]);
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3F);
    index += len;
    return cp;
}

std::string_view strip_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_white_space(next_code_point(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    // UTF-8 cannot be decoded backwards as simply: walk forwards, remembering where the last
    // code point that is not white space ended.
    std::size_t i = 0, keep = 0;
    while (i < text.size())
        if (!is_white_space(next_code_point(text, i))) keep = i;
    return text.substr(0, keep);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

namespace {

constexpr char16_t kByteEscape = 0xDC00;  // + the byte (0x80..0xFF)

void append_utf16(std::u16string& units, char32_t cp) {
    if (cp < 0x10000) {
        units.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::u16string to_utf16_with(std::string_view text, bool keeps_bytes) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (keeps_bytes && sequence_length(text, i) == 0) {
            units.push_back(static_cast<char16_t>(kByteEscape + static_cast<unsigned char>(text[i++])));
            continue;
        }
        append_utf16(units, next_code_point(text, i));
    }
    return units;
}

std::string from_utf16_with(std::u16string_view units, bool keeps_bytes) {
    const auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    out.reserve(units.size());
    for (std::size_t k = 0; k < units.size(); ++k) {
        const char16_t u = units[k];
        if (is_high(u) && k + 1 < units.size() && is_low(units[k + 1])) {
            append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[k + 1]) - 0xDC00));
            ++k;
        } else if (keeps_bytes && u >= kByteEscape + 0x80 && u <= kByteEscape + 0xFF) {
            out += static_cast<char>(u - kByteEscape);
        } else {
            append(out, u);  // a lone surrogate becomes U+FFFD there
        }
    }
    return out;
}

}  // namespace

std::u16string to_utf16(std::string_view text) { return to_utf16_with(text, false); }
std::string from_utf16(std::u16string_view units) { return from_utf16_with(units, false); }
std::u16string to_utf16_keeping_bytes(std::string_view bytes) { return to_utf16_with(bytes, true); }
std::string from_utf16_keeping_bytes(std::u16string_view units) { return from_utf16_with(units, true); }

}  // namespace nuvra::utf8
