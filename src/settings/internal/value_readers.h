// Conversions of one JSON value into the kinds that settings hold, each giving the value or the
// reason for refusing it in the wording of a rejection message. Pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/internal/json.h"

namespace nuvra::settings::internal {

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

// The ids of an enumerated setting. Reading takes a string equal byte for byte to an accepted id,
// or an object whose only key is such an id and whose value is null.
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
// The reason for an id that the table does not accept ("unknown variant `x`, expected ...").
std::string unknown_variant(std::string_view id, std::span<const std::string_view> listed);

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

}  // namespace nuvra::settings::internal
