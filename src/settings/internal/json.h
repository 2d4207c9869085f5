// The JSON value type of the settings store and the texts that explain why a value cannot be
// read (the "reason" of a rejection). Internal to the settings area and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nuvra::settings::internal {

// Objects keep their keys sorted by their bytes; numbers keep unsigned, negative and double apart.
using Json = nlohmann::json;

// A converted value, or the reason why the JSON value is not one.
template <class T>
using Conversion = std::expected<T, std::string>;

inline std::unexpected<std::string> reject(std::string reason) {
    return std::unexpected<std::string>(std::move(reason));
}

// How a value shows in reasons: "null", "boolean `true`", "integer `7`", "floating point `3.0`",
// "string \"x\"", "sequence" (array) or "map" (object).
std::string describe_found(const Json& value);

// "invalid type: {found}, expected {wanted}"
std::string invalid_type(const Json& found, std::string_view wanted);
// "invalid value: {found}, expected {wanted}"
std::string invalid_value(const Json& found, std::string_view wanted);
// "invalid length {n}, expected {wanted}"
std::string invalid_length(std::size_t length, std::string_view wanted);
// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "duplicate field `{name}`"
std::string duplicate_field(std::string_view name);

// An integer in the kind that reading would give it: unsigned when not negative.
Json json_integer(std::int64_t value);
// The double equal to the float; null for a float that is not finite.
Json json_f32(float value);

// Deep equality in which numbers are equal only when their kinds and values both are, so the
// integer 1 and the double 1.0 differ.
bool same_json(const Json& a, const Json& b);

// The value as compact JSON text, for messages.
std::string compact_json(const Json& value);

}  // namespace nuvra::settings::internal
