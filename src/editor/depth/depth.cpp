#include "editor/depth/depth.h"

#include <cmath>

#include <fmt/core.h>

#include "core/hash.h"
#include "logging/logging.h"

namespace nuvra::editor::depth {
namespace {

using json::invalid_type;
using json::reject;

constexpr const char* kLog = "nuvra::editor::depth";
constexpr std::string_view kToolNames[] = {"nearer", "farther", "push", "grow", "shrink", "smooth", "restore"};
constexpr json::EnumTable kTools{kToolNames};
constexpr std::string_view kEffectNames[] = {"set", "shift", "ramp", "fit"};

Json pair_json(const Point& p) { return Json::array({json::json_f32(p[0]), json::json_f32(p[1])}); }

Conversion<void> read_f32(const Json& object, std::string_view key, float& out, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) return required ? reject(json::missing_field(key)) : Conversion<void>{};
    auto number = json::as_f32(*found);
    if (!number) return reject(std::move(number.error()));
    out = *number;
    return {};
}

Conversion<void> read_pair(const Json& object, std::string_view key, Point& out) {
    const auto found = object.find(key);
    if (found == object.end()) return reject(json::missing_field(key));
    auto pair = json::as_f32_array<2>(*found);
    if (!pair) return reject(std::move(pair.error()));
    out = *pair;
    return {};
}

Conversion<AreaEffect> read_effect(const Json& object) {
    const auto name = object.find("effect");
    if (name == object.end()) return reject(json::missing_field("effect"));
    if (!name->is_string()) return reject(invalid_type(*name, "variant identifier"));
    const auto& text = name->get_ref<const std::string&>();
    Conversion<void> read;
    if (text == "set") {
        SetEffect e;
        if ((read = read_f32(object, "value", e.value, true))) return AreaEffect(e);
    } else if (text == "shift") {
        ShiftEffect e;
        if ((read = read_f32(object, "amount", e.amount, true))) return AreaEffect(e);
    } else if (text == "ramp") {
        RampEffect e;
        if ((read = read_pair(object, "from", e.from)) && (read = read_f32(object, "from-value", e.from_value, true)) &&
            (read = read_pair(object, "to", e.to)) && (read = read_f32(object, "to-value", e.to_value, true)))
            return AreaEffect(e);
    } else if (text == "fit") {
        return AreaEffect(FitEffect{});
    } else {
        return reject(json::unknown_variant(text, kEffectNames));
    }
    return reject(std::move(read.error()));
}

Conversion<DepthStroke> read_stroke(const Json& object) {
    DepthStroke stroke;
    for (const auto& [key, member] : object.items()) {
        Conversion<void> read;
        if (key == "tool") {
            auto tool = read_depth_tool(member);
            if (!tool) return reject(std::move(tool.error()));
            stroke.tool = *tool;
        } else if (key == "points") {
            auto points = mask_list::unpack_stroke_path(member);
            if (!points) return reject(std::move(points.error()));
            stroke.points = std::move(*points);
        } else if (key == "auto-mask") {
            auto flag = json::as_bool(member);
            if (!flag) return reject(std::move(flag.error()));
            stroke.auto_mask = *flag;
        } else if (key == "size" || key == "feather" || key == "strength") {
            float& out = key == "size" ? stroke.size : key == "feather" ? stroke.feather : stroke.strength;
            read = read_f32(object, key, out, true);
        }
        if (!read) return reject(std::move(read.error()));
    }
    return stroke;
}

Conversion<DepthItem> read_item(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "enum DepthItem"));
    if (const auto area = value.find("area"); area != value.end()) {
        auto repr = read_area_repr(*area);
        if (!repr) return reject(std::move(repr.error()));
        return DepthItem(std::move(*repr));
    }
    auto stroke = read_stroke(value);
    if (!stroke) return reject(std::move(stroke.error()));
    return DepthItem(std::move(*stroke));
}

void effect_fields(const AreaEffect& effect, Json& object) {
    object["effect"] = kEffectNames[effect.index()];
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SetEffect>) {
                object["value"] = json::json_f32(e.value);
            } else if constexpr (std::is_same_v<E, ShiftEffect>) {
                object["amount"] = json::json_f32(e.amount);
            } else if constexpr (std::is_same_v<E, RampEffect>) {
                object["from"] = pair_json(e.from);
                object["from-value"] = json::json_f32(e.from_value);
                object["to"] = pair_json(e.to);
                object["to-value"] = json::json_f32(e.to_value);
            }
        },
        effect);
}

std::string key_number(float value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

// The area's compact text for the change key: "parts", "expand", "soft", "effect" and its keys.
std::string area_key_text(const AreaRepr& area) {
    std::string text = "{\"parts\":[";
    for (std::size_t i = 0; i < area.mask.count; ++i) {
        if (i) text += ',';
        mask_list::append_part_key_text(text, area.mask.parts[i]);
    }
    text += fmt::format("],\"expand\":{},\"soft\":{},\"effect\":\"{}\"", key_number(area.expand), key_number(area.soft),
                        kEffectNames[area.effect.index()]);
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SetEffect>) {
                text += fmt::format(",\"value\":{}", key_number(e.value));
            } else if constexpr (std::is_same_v<E, ShiftEffect>) {
                text += fmt::format(",\"amount\":{}", key_number(e.amount));
            } else if constexpr (std::is_same_v<E, RampEffect>) {
                text += fmt::format(",\"from\":[{},{}],\"from-value\":{},\"to\":[{},{}],\"to-value\":{}",
                                    key_number(e.from[0]), key_number(e.from[1]), key_number(e.from_value),
                                    key_number(e.to[0]), key_number(e.to[1]), key_number(e.to_value));
            }
        },
        area.effect);
    return text + "}";
}

}  // namespace

Conversion<DepthTool> read_depth_tool(const Json& value) { return json::as_enum<DepthTool>(value, kTools); }

Conversion<AreaRepr> read_area_repr(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct AreaRepr"));
    AreaRepr area;
    if (const auto parts = value.find("parts"); parts != value.end()) {
        if (!parts->is_array()) return reject(invalid_type(*parts, "a sequence"));
        area.mask = mask_list::read_mask_parts(*parts);
    }
    if (auto read = read_f32(value, "expand", area.expand, false); !read) return reject(std::move(read.error()));
    if (auto read = read_f32(value, "soft", area.soft, false); !read) return reject(std::move(read.error()));
    auto effect = read_effect(value);
    if (!effect) return reject(std::move(effect.error()));
    area.effect = *effect;
    return area;
}

Json serialize_depth_items(std::span<const DepthItem> items) {
    Json array = Json::array();
    for (const DepthItem& item : items) {
        if (const auto* stroke = std::get_if<DepthStroke>(&item)) {
            array.push_back({{"tool", kToolNames[static_cast<std::size_t>(stroke->tool)]},
                             {"size", json::json_f32(stroke->size)},
                             {"feather", json::json_f32(stroke->feather)},
                             {"strength", json::json_f32(stroke->strength)},
                             {"auto-mask", stroke->auto_mask},
                             {"points", mask_list::pack_stroke_path(stroke->points)}});
            continue;
        }
        const AreaRepr& area = std::get<AreaRepr>(item);
        Json object{{"parts", mask_list::serialize_mask_parts(area.mask.used())},
                    {"expand", json::json_f32(area.expand)},
                    {"soft", json::json_f32(area.soft)}};
        effect_fields(area.effect, object);
        array.push_back({{"area", std::move(object)}});
    }
    return array;
}

Conversion<std::vector<DepthItem>> read_depth_items(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    return json::read_tolerant_list(value, read_item, [](std::size_t position, const std::string& error) {
        NUVRA_LOG_WARN(kLog, "editor: depth item {} rejected ({}); skipping", position, error);
    });
}

std::uint64_t depth_items_key(std::span<const DepthItem> items) {
    if (items.empty()) return 0;
    Fnv1a64 hash;
    for (const DepthItem& item : items) {
        if (const auto* stroke = std::get_if<DepthStroke>(&item)) {
            hash.u32(static_cast<std::uint32_t>(stroke->tool));
            hash.f32(stroke->size);
            hash.f32(stroke->feather);
            hash.f32(stroke->strength);
            hash.u32(stroke->auto_mask ? 1u : 0u);
            hash.u32(static_cast<std::uint32_t>(stroke->points.size()));
            for (const Point& p : stroke->points) {
                hash.f32(p[0]);
                hash.f32(p[1]);
            }
            continue;
        }
        hash.u32(0xFFFFFFFFu);
        for (const char c : area_key_text(std::get<AreaRepr>(item))) hash.u32(static_cast<std::uint8_t>(c));
    }
    return hash.value() == 0 ? 1 : hash.value();
}

}  // namespace nuvra::editor::depth
