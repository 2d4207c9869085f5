#include "subtitle/internal/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"

namespace nuvra::subtitle::text {

char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > s.size() || !utf8::is_valid(s.substr(i, len))) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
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

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        if (!is_space(next_code_point(s, next))) break;
        i = next;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    // Scan forward, remembering where the last non-space code point ended.
    std::size_t i = 0, keep = 0;
    while (i < s.size()) {
        if (!is_space(next_code_point(s, i))) keep = i;
    }
    return s.substr(0, keep);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0, word_start = 0;
    bool in_word = false;
    while (i < s.size()) {
        const std::size_t at = i;
        const bool space = is_space(next_code_point(s, i));
        if (space && in_word) words.push_back(s.substr(word_start, at - word_start));
        if (!space && !in_word) word_start = at;
        in_word = !space;
    }
    if (in_word) words.push_back(s.substr(word_start));
    return words;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        if (at == std::string_view::npos) break;
        pieces.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    pieces.push_back(s.substr(from));
    return pieces;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

namespace {

template <class F>
std::optional<F> parse_float(std::string_view s) {
    if (s.size() >= 2 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // Reject the "nan(...)" payload form and hexadecimal input that from_chars would take.
    for (char c : s)
        if (c == '(' || c == 'x' || c == 'X') return std::nullopt;
    F value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(s);  // strtod saturates to infinity or flushes to zero as wanted
        return static_cast<F>(std::strtod(copy.c_str(), nullptr));
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

template <class I>
std::optional<I> parse_int(std::string_view s, bool allow_minus) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    } else if (!s.empty() && s[0] == '-' && !allow_minus) {
        return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    I value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> parse_f32(std::string_view s) { return parse_float<float>(s); }
std::optional<double> parse_f64(std::string_view s) { return parse_float<double>(s); }
std::optional<std::int32_t> parse_i32(std::string_view s) { return parse_int<std::int32_t>(s, true); }
std::optional<std::int64_t> parse_i64(std::string_view s) { return parse_int<std::int64_t>(s, true); }
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    return parse_int<std::uint32_t>(s, false);
}

std::int64_t round_to_i64(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

}  // namespace nuvra::subtitle::text
