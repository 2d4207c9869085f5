#include "subtitle/internal/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"

namespace nuvra::subtitle::text {

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0, word_start = 0;
    bool in_word = false;
    while (i < s.size()) {
        const std::size_t at = i;
        const bool space = utf8::is_white_space(utf8::next_code_point(s, i));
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
