#include "editor/heal/heal.h"

#include <optional>

#include "logging/logging.h"

namespace nuvra::editor::heal {
namespace {

using json::invalid_type;
using json::reject;

constexpr const char* kLog = "nuvra::editor::heal";
constexpr std::string_view kModeNames[] = {"heal", "clone"};

Json pair_json(const Point& p) { return Json::array({json::json_f32(p[0]), json::json_f32(p[1])}); }

Conversion<std::vector<Point>> read_points(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    std::vector<Point> points;
    points.reserve(value.size());
    for (const Json& element : value) {
        auto point = json::as_f32_array<2>(element);
        if (!point) return reject(std::move(point.error()));
        points.push_back(*point);
    }
    return points;
}

Conversion<HealStroke> read_stroke(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct HealStroke"));
    HealStroke stroke;
    // "offset" and "points" are read as they come; the other keys after the object's end.
    const Json* size = nullptr;
    const Json* feather = nullptr;
    const Json* mode = nullptr;
    for (const auto& [key, member] : value.items()) {
        if (key == "offset") {
            auto offset = json::as_f32_array<2>(member);
            if (!offset) return reject(std::move(offset.error()));
            stroke.offset = *offset;
        } else if (key == "points") {
            auto points = read_points(member);
            if (!points) return reject(std::move(points.error()));
            stroke.points = std::move(*points);
        } else if (key == "size") {
            size = &member;
        } else if (key == "feather") {
            feather = &member;
        } else if (key == "mode") {
            mode = &member;
        }
    }
    for (auto [member, out] : {std::pair{size, &stroke.size}, std::pair{feather, &stroke.feather}}) {
        if (!member) continue;
        auto number = json::as_f32(*member);
        if (!number) return reject(std::move(number.error()));
        *out = *number;
    }
    if (mode) {
        auto read = read_heal_mode(*mode);
        if (!read) return reject(std::move(read.error()));
        stroke.mode = *read;
    }
    return stroke;
}

bool is_empty_value(const Json& value) { return value.is_null() || (value.is_structured() && value.empty()); }

}  // namespace

Json serialize_heal_strokes(std::span<const HealStroke> strokes) {
    Json array = Json::array();
    for (const HealStroke& stroke : strokes) {
        Json points = Json::array();
        for (const Point& p : stroke.points) points.push_back(pair_json(p));
        array.push_back({{"size", json::json_f32(stroke.size)},
                         {"feather", json::json_f32(stroke.feather)},
                         {"mode", kModeNames[static_cast<std::size_t>(stroke.mode)]},
                         {"offset", pair_json(stroke.offset)},
                         {"points", std::move(points)}});
    }
    return array;
}

Conversion<std::vector<HealStroke>> read_heal_strokes(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    return json::read_tolerant_list(value, read_stroke, [](std::size_t position, const std::string& error) {
        NUVRA_LOG_WARN(kLog, "editor: heal stroke {} rejected ({}); skipping", position, error);
    });
}

Conversion<HealMode> heal_mode_from_name(std::string_view name) {
    if (name == kModeNames[0]) return HealMode::Heal;
    if (name == kModeNames[1]) return HealMode::Clone;
    return reject(json::unknown_variant(name, kModeNames));
}

Conversion<HealMode> read_heal_mode(const Json& value) {
    if (value.is_string()) return heal_mode_from_name(value.get_ref<const std::string&>());
    if (value.is_number_unsigned()) {
        const auto index = value.get<std::uint64_t>();
        if (index <= 1) return static_cast<HealMode>(index);
        return reject(json::invalid_value(value, "variant index 0 <= i < 2"));
    }
    if (value.is_object() && value.size() == 1 && is_empty_value(*value.begin())) {
        return heal_mode_from_name(value.begin().key());
    }
    return reject(invalid_type(value, "enum HealMode"));
}

}  // namespace nuvra::editor::heal
