#include "core/json/json.h"

#include <cmath>

#include <fmt/core.h>

namespace nuvra::json {

namespace {

// Shortest round-trip digits; a whole value keeps a decimal point ("3.0").
std::string float_text(double value) {
    std::string text = fmt::format("{}", value);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string: return "string " + compact_json(value);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unexpected value";
    }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
    return fmt::format("invalid type: {}, expected {}", describe_found(found), wanted);
}

std::string invalid_value(const Json& found, std::string_view wanted) {
    return fmt::format("invalid value: {}, expected {}", describe_found(found), wanted);
}

std::string invalid_length(std::size_t length, std::string_view wanted) {
    return fmt::format("invalid length {}, expected {}", length, wanted);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

Json json_integer(std::int64_t value) {
    if (value >= 0) return Json(static_cast<std::uint64_t>(value));
    return Json(value);
}

Json json_f32(float value) {
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(static_cast<double>(value));
}

bool same_json(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same_json(a[i], b[i])) return false;
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
                if (ia.key() != ib.key() || !same_json(*ia, *ib)) return false;
            return true;
        }
        default: return a == b;  // same kind: nlohmann's comparison is exact
    }
}

bool holds_null(const Json& value) {
    if (value.is_null()) return true;
    if (!value.is_structured()) return false;
    for (const Json& element : value)
        if (holds_null(element)) return true;
    return false;
}

}  // namespace nuvra::json
