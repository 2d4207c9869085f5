// JSON values as the program's own files hold them (settings, edit stacks, looks): the value type,
// the reasons a reader gives for refusing a value (one wording everywhere: "invalid type: {found},
// expected {wanted}" and its sisters), typed conversions of one value, and the text form: a strict
// parser with a nesting limit and the compact and two-space printers. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace nuvra::json {

// Objects keep their keys sorted by their bytes; numbers keep unsigned, negative and double apart.
using Json = nlohmann::json;

// A converted value, or the reason why the JSON value is not one.
template <class T>
using Conversion = std::expected<T, std::string>;

inline std::unexpected<std::string> reject(std::string reason) {
    return std::unexpected<std::string>(std::move(reason));
}

// --- Reasons ---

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
// "unknown variant `{id}`, expected {listed}": "`a`" for one name, "`a` or `b`" for two, else
// "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view id, std::span<const std::string_view> listed);

// --- Building values ---

// An integer in the kind that reading would give it: unsigned when not negative.
Json json_integer(std::int64_t value);
// The double equal to the float; null for a float that is not finite.
Json json_f32(float value);

// Deep equality in which numbers are equal only when their kinds and values both are, so the
// integer 1 and the double 1.0 differ.
bool same_json(const Json& a, const Json& b);

// True when a null stands anywhere inside the value (the value itself included).
bool holds_null(const Json& value);

// The elements of an array that `read` accepts (each read gives a Conversion), in order; every
// other element is handed to `rejected` with its position from 0 and the reason, and skipped.
template <class Read, class Rejected>
auto read_tolerant_list(const Json& array, Read read, Rejected rejected) {
    std::vector<typename std::invoke_result_t<Read, const Json&>::value_type> kept;
    for (std::size_t position = 0; position < array.size(); ++position) {
        auto element = read(array[position]);
        if (!element) {
            rejected(position, element.error());
            continue;
        }
        kept.push_back(std::move(*element));
    }
    return kept;
}

// --- Conversions of one value ---

Conversion<bool> as_bool(const Json& value);
// Any number, as the nearest 32-bit float; beyond the float range an infinity of its sign.
Conversion<float> as_f32(const Json& value);
Conversion<std::string> as_string(const Json& value);
// An array of strings only; one element of another kind refuses the whole list.
Conversion<std::vector<std::string>> as_string_list(const Json& value);

// A number written as an integer (no fraction point, no exponent) within `Int`'s range.
template <class Int>
Conversion<Int> as_integer(const Json& value);
extern template Conversion<std::uint8_t> as_integer(const Json&);
extern template Conversion<std::uint16_t> as_integer(const Json&);
extern template Conversion<std::uint32_t> as_integer(const Json&);
extern template Conversion<std::int32_t> as_integer(const Json&);

// An array of exactly `out.size()` numbers, each as by as_f32. A value that is not an array is
// refused as wanted "an array of length N"; a shorter one with "invalid length n, expected an
// array of length N", a longer one with "invalid length n, expected N elements in sequence".
Conversion<void> read_f32_array(const Json& value, std::span<float> out);

template <std::size_t N>
Conversion<std::array<float, N>> as_f32_array(const Json& value) {
    std::array<float, N> out{};
    if (auto read = read_f32_array(value, out); !read) return reject(std::move(read.error()));
    return out;
}

// "an array of length N" and "N elements in sequence" ("1 element in sequence" for one), the
// wanted texts of a fixed-length array that is too short or too long.
std::string array_of_length(std::size_t count);
std::string elements_in_sequence(std::size_t count);

// The ids of an enumeration. Reading takes a string equal byte for byte to an accepted id, or an
// object whose only key is such an id and whose value is null.
struct EnumAlias {
    std::string_view id;
    std::uint8_t member;
};
struct EnumTable {
    std::span<const std::string_view> ids;  // the written id of each member, in member order
    std::span<const EnumAlias> accepted;    // empty: exactly `ids`; else every accepted id
                                            // (older ones too) in the order a rejection lists them
};

Conversion<std::uint8_t> read_enum_member(const Json& value, const EnumTable& table);

template <class E>
Conversion<E> as_enum(const Json& value, const EnumTable& table) {
    auto member = read_enum_member(value, table);
    if (!member) return reject(std::move(member.error()));
    return static_cast<E>(*member);
}

template <class E>
std::string_view enum_id(const EnumTable& table, E member) {
    return table.ids[static_cast<std::size_t>(member)];
}

// --- Text ---

// Deepest nesting of arrays and objects that a text may hold, the outermost included.
inline constexpr int kMaxJsonNesting = 127;

struct ParseOptions {
    // A key that the outermost object holds twice is refused ("duplicate field `{key}`"); inside
    // any other object a repeated key keeps its later value.
    bool refuse_repeated_top_keys = false;
};

// One JSON value (RFC 8259) with nothing but white space after it, at most kMaxJsonNesting arrays
// and objects deep, without numbers beyond the double range and without a byte-order mark. The
// reason names the line and column of the problem.
Conversion<Json> parse_text(std::string_view text, const ParseOptions& options = {});

// No white space between tokens. Doubles in their shortest round-trip form ("6.0" for a whole
// one), UTF-8 as it is. Fails on text that is not UTF-8.
Conversion<std::string> render_compact(const Json& value);
// Two-space indentation, ": " after keys, "[]" and "{}" for empty ones, no final line break;
// otherwise as render_compact.
Conversion<std::string> render_pretty(const Json& value);

// The value as compact JSON text for messages; text that is not UTF-8 is replaced, never refused.
std::string compact_json(const Json& value);

}  // namespace nuvra::json
