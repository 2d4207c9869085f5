// Small text helpers shared by the subtitle readers: UTF-8 code points, Unicode white space,
// ASCII case, and strict number parsing (whole text, optional leading "+"). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::subtitle::text {

// Decodes the code point at s[i] and advances i; an invalid byte gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
bool is_space(char32_t cp);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Splits at every `sep`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view s, char sep);

std::string ascii_lower(std::string_view s);
// The value of a hexadecimal digit, or -1.
int hex_digit(char c);
// True for a non-empty text of ASCII digits only.
bool is_ascii_digits(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Whole-text decimal floating-point numbers with optional sign, fraction and exponent; "inf",
// "infinity" and "nan" are accepted (callers check finiteness). No white space allowed.
std::optional<float> parse_f32(std::string_view s);
std::optional<double> parse_f64(std::string_view s);
// Whole-text decimal integers with an optional sign ("+" only for the unsigned forms).
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::uint32_t> parse_u32(std::string_view s);

// Rounds half away from zero and converts saturating; NaN gives 0.
std::int64_t round_to_i64(double v);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace nuvra::subtitle::text
