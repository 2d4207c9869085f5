// Small text helpers shared by the subtitle readers: splitting, and strict number parsing (whole
// text, optional leading "+"). UTF-8 decoding, Unicode trimming and ASCII case are core's
// (core/utf8.h, core/ascii.h). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::subtitle::text {

// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Splits at every `sep`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view s, char sep);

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
