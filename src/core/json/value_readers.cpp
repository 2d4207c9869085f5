#include "core/json/json.h"

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/core.h>

namespace nuvra::json {
namespace {

template <class Int>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
    else return "i32";
}

// The smallest magnitude that rounds to infinity as a float: FLT_MAX plus half its last step.
constexpr double kFloatOverflow = 3.4028235677973366e38;

}  // namespace

Conversion<bool> as_bool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return reject(invalid_type(value, "a boolean"));
}

Conversion<float> as_f32(const Json& value) {
    if (!value.is_number()) return reject(invalid_type(value, "f32"));
    const double number = value.get<double>();
    if (std::fabs(number) >= kFloatOverflow)
        return number < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

Conversion<std::string> as_string(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return reject(invalid_type(value, "a string"));
}

Conversion<std::vector<std::string>> as_string_list(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto text = as_string(element);
        if (!text) return reject(std::move(text.error()));
        out.push_back(std::move(*text));
    }
    return out;
}

std::string array_of_length(std::size_t count) { return fmt::format("an array of length {}", count); }

std::string elements_in_sequence(std::size_t count) {
    return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

Conversion<void> read_f32_array(const Json& value, std::span<float> out) {
    if (!value.is_array()) return reject(invalid_type(value, array_of_length(out.size())));
    if (value.size() < out.size()) return reject(invalid_length(value.size(), array_of_length(out.size())));
    if (value.size() > out.size()) return reject(invalid_length(value.size(), elements_in_sequence(out.size())));
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto number = as_f32(value[i]);
        if (!number) return reject(std::move(number.error()));
        out[i] = *number;
    }
    return {};
}

template <class Int>
Conversion<Int> as_integer(const Json& value) {
    constexpr std::string_view name = integer_name<Int>();
    using Limits = std::numeric_limits<Int>;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max())) return reject(invalid_value(value, name));
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {  // negative
        const auto number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(Limits::min())) return reject(invalid_value(value, name));
        return static_cast<Int>(number);
    }
    return reject(invalid_type(value, name));
}

template Conversion<std::uint8_t> as_integer(const Json&);
template Conversion<std::uint16_t> as_integer(const Json&);
template Conversion<std::uint32_t> as_integer(const Json&);
template Conversion<std::int32_t> as_integer(const Json&);

std::string unknown_variant(std::string_view id, std::span<const std::string_view> listed) {
    std::string expected;
    if (listed.size() == 1) {
        expected = fmt::format("`{}`", listed[0]);
    } else if (listed.size() == 2) {
        expected = fmt::format("`{}` or `{}`", listed[0], listed[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < listed.size(); ++i)
            expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", listed[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}", id, expected);
}

namespace {

Conversion<std::uint8_t> member_of_id(std::string_view id, const EnumTable& table) {
    if (table.accepted.empty()) {
        for (std::size_t i = 0; i < table.ids.size(); ++i)
            if (table.ids[i] == id) return static_cast<std::uint8_t>(i);
        return reject(unknown_variant(id, table.ids));
    }
    std::vector<std::string_view> listed;
    for (const EnumAlias& alias : table.accepted) {
        if (alias.id == id) return alias.member;
        listed.push_back(alias.id);
    }
    return reject(unknown_variant(id, listed));
}

}  // namespace

Conversion<std::uint8_t> read_enum_member(const Json& value, const EnumTable& table) {
    if (value.is_string()) return member_of_id(value.get_ref<const std::string&>(), table);
    if (!value.is_object()) return reject(invalid_type(value, "string or map"));
    if (value.size() != 1) return reject("invalid value: map, expected map with a single key");
    const auto entry = value.begin();
    auto member = member_of_id(entry.key(), table);
    if (!member) return member;
    if (!entry->is_null()) return reject(invalid_type(*entry, "unit"));
    return member;
}

}  // namespace nuvra::json
