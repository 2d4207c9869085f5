// Mask parts: equality, the JSON form and its tolerant list walker, and the key text.
#include <cmath>

#include <fmt/core.h>

#include "editor/mask_list/mask_list.h"
#include "logging/logging.h"

namespace nuvra::editor::mask_list {
namespace {

using json::invalid_type;
using json::reject;

constexpr const char* kLog = "nuvra::editor::local";
constexpr std::string_view kKindNames[] = {"radial", "linear", "luminance", "color", "depth", "brush"};
constexpr std::string_view kCombineNames[] = {"add", "subtract", "intersect"};

Json pair_json(const Point& p) { return Json::array({json::json_f32(p[0]), json::json_f32(p[1])}); }

// A name of `names`, as the index; a non-string is refused as wanted "variant identifier".
Conversion<std::size_t> read_name(const Json& value, std::span<const std::string_view> names) {
    if (!value.is_string()) return reject(invalid_type(value, "variant identifier"));
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return i;
    return reject(json::unknown_variant(text, names));
}

// Reads `key` of `object` into `out` with `read` when present.
template <class T, class Read>
Conversion<void> read_key(const Json& object, std::string_view key, T& out, Read read) {
    const auto found = object.find(key);
    if (found == object.end()) return {};
    auto value = read(*found);
    if (!value) return reject(std::move(value.error()));
    out = *value;
    return {};
}

Conversion<void> read_f32_key(const Json& object, std::string_view key, float& out) {
    return read_key(object, key, out, json::as_f32);
}
Conversion<void> read_pair_key(const Json& object, std::string_view key, Point& out) {
    return read_key(object, key, out, json::as_f32_array<2>);
}

Conversion<ColorSample> read_sample(const Json& value) {
    const Json* at = nullptr;
    const Json* lab = nullptr;
    if (value.is_array()) {
        if (value.size() != 2) return reject(json::invalid_length(value.size(), "struct ColorSample with 2 elements"));
        at = &value[0];
        lab = &value[1];
    } else if (value.is_object()) {
        if (auto found = value.find("at"); found != value.end()) at = &*found;
        if (auto found = value.find("lab"); found != value.end()) lab = &*found;
        if (!at) return reject(json::missing_field("at"));
        if (!lab) return reject(json::missing_field("lab"));
    } else {
        return reject(invalid_type(value, "struct ColorSample"));
    }
    auto at_pair = json::as_f32_array<2>(*at);
    if (!at_pair) return reject(std::move(at_pair.error()));
    auto lab_triple = json::as_f32_array<3>(*lab);
    if (!lab_triple) return reject(std::move(lab_triple.error()));
    return ColorSample{.at = *at_pair, .lab = *lab_triple};
}

Conversion<ColorShape> read_color(const Json& object) {
    ColorShape shape;
    if (auto read = read_f32_key(object, "range", shape.range); !read) return reject(std::move(read.error()));
    const auto samples = object.find("samples");
    if (samples == object.end()) return shape;
    if (!samples->is_array()) return reject(invalid_type(*samples, "a sequence"));
    for (const Json& element : *samples) {
        auto sample = read_sample(element);
        if (!sample) return reject(std::move(sample.error()));
        if (shape.sample_count < kMostColorSamples) shape.samples[shape.sample_count++] = *sample;
    }
    return shape;
}

Conversion<MaskShape> read_shape(const Json& object, std::size_t kind) {
    Conversion<void> read;
    switch (static_cast<MaskKind>(kind)) {
        case MaskKind::Radial: {
            RadialShape s;
            if ((read = read_pair_key(object, "center", s.center)) && (read = read_f32_key(object, "rx", s.rx)) &&
                (read = read_f32_key(object, "ry", s.ry)) && (read = read_f32_key(object, "angle", s.angle)) &&
                (read = read_f32_key(object, "feather", s.feather)))
                return MaskShape(s);
            break;
        }
        case MaskKind::Linear: {
            LinearShape s;
            if ((read = read_pair_key(object, "from", s.from)) && (read = read_pair_key(object, "to", s.to)))
                return MaskShape(s);
            break;
        }
        case MaskKind::Luminance: {
            LuminanceShape s;
            if ((read = read_f32_key(object, "lo", s.lo)) && (read = read_f32_key(object, "hi", s.hi)) &&
                (read = read_f32_key(object, "smooth", s.smooth)))
                return MaskShape(s);
            break;
        }
        case MaskKind::Color: {
            auto s = read_color(object);
            if (!s) return reject(std::move(s.error()));
            return MaskShape(*s);
        }
        case MaskKind::Depth: {
            DepthRangeShape s;
            if ((read = read_f32_key(object, "far", s.far)) && (read = read_f32_key(object, "near", s.near)) &&
                (read = read_f32_key(object, "smooth", s.smooth)))
                return MaskShape(s);
            break;
        }
        case MaskKind::Brush: {
            BrushShape s;
            if ((read = read_key(object, "id", s.id, parse_brush_id))) return MaskShape(s);
            break;
        }
    }
    return reject(std::move(read.error()));
}

std::string key_number(float value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }
std::string key_pair(const Point& p) { return fmt::format("[{},{}]", key_number(p[0]), key_number(p[1])); }

}  // namespace

bool ColorShape::operator==(const ColorShape& other) const {
    if (sample_count != other.sample_count || !(range == other.range)) return false;
    for (std::size_t i = 0; i < sample_count; ++i)
        if (!(samples[i] == other.samples[i])) return false;
    return true;
}

bool Mask::push(const MaskPart& part) {
    if (count >= kMostMaskParts) return false;
    parts[count++] = part;
    return true;
}

bool Mask::operator==(const Mask& other) const {
    if (count != other.count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!(parts[i] == other.parts[i])) return false;
    return true;
}

Json serialize_mask_part(const MaskPart& part) {
    Json object = Json::object();
    object["kind"] = kKindNames[part.shape.index()];
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RadialShape>) {
                object["center"] = pair_json(s.center);
                object["rx"] = json::json_f32(s.rx);
                object["ry"] = json::json_f32(s.ry);
                object["angle"] = json::json_f32(s.angle);
                object["feather"] = json::json_f32(s.feather);
            } else if constexpr (std::is_same_v<S, LinearShape>) {
                object["from"] = pair_json(s.from);
                object["to"] = pair_json(s.to);
            } else if constexpr (std::is_same_v<S, LuminanceShape>) {
                object["lo"] = json::json_f32(s.lo);
                object["hi"] = json::json_f32(s.hi);
                object["smooth"] = json::json_f32(s.smooth);
            } else if constexpr (std::is_same_v<S, ColorShape>) {
                Json samples = Json::array();
                for (const ColorSample& sample : s.used()) {
                    samples.push_back({{"at", pair_json(sample.at)},
                                       {"lab", Json::array({json::json_f32(sample.lab[0]), json::json_f32(sample.lab[1]),
                                                            json::json_f32(sample.lab[2])})}});
                }
                object["samples"] = std::move(samples);
                object["range"] = json::json_f32(s.range);
            } else if constexpr (std::is_same_v<S, DepthRangeShape>) {
                object["far"] = json::json_f32(s.far);
                object["near"] = json::json_f32(s.near);
                object["smooth"] = json::json_f32(s.smooth);
            } else {
                object["id"] = serialize_brush_id(s.id);
            }
        },
        part.shape);
    object["combine"] = kCombineNames[static_cast<std::size_t>(part.combine)];
    object["invert"] = part.invert;
    return object;
}

Json serialize_mask_parts(std::span<const MaskPart> parts) {
    Json array = Json::array();
    for (const MaskPart& part : parts) array.push_back(serialize_mask_part(part));
    return array;
}

Conversion<MaskPart> deserialize_mask_part(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct MaskPart"));
    MaskPart part;
    if (auto combine = value.find("combine"); combine != value.end()) {
        auto index = read_name(*combine, kCombineNames);
        if (!index) return reject(std::move(index.error()));
        part.combine = static_cast<MaskCombine>(*index);
    }
    if (auto read = read_key(value, "invert", part.invert, json::as_bool); !read) return reject(std::move(read.error()));
    const auto kind = value.find("kind");
    if (kind == value.end()) return reject(json::missing_field("kind"));
    auto kind_index = read_name(*kind, kKindNames);
    if (!kind_index) return reject(std::move(kind_index.error()));
    auto shape = read_shape(value, *kind_index);
    if (!shape) return reject(std::move(shape.error()));
    part.shape = std::move(*shape);
    return part;
}

std::optional<MaskPart> MaskPartWalker::next_readable_entry() {
    while (parts_.is_array() && position_ < parts_.size()) {
        const std::size_t position = position_++;
        auto part = deserialize_mask_part(parts_[position]);
        if (part) return std::move(*part);
        NUVRA_LOG_WARN(kLog, "editor: mask part {} rejected ({}); skipping", position, part.error());
    }
    return std::nullopt;
}

Mask read_mask_parts(const Json& parts) {
    Mask mask;
    MaskPartWalker walker(parts);
    while (auto part = walker.next_readable_entry()) mask.push(*part);
    return mask;
}

void append_part_key_text(std::string& out, const MaskPart& part) {
    out += fmt::format("{{\"kind\":\"{}\",", kKindNames[part.shape.index()]);
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RadialShape>) {
                out += fmt::format("\"center\":{},\"rx\":{},\"ry\":{},\"angle\":{},\"feather\":{},", key_pair(s.center),
                                   key_number(s.rx), key_number(s.ry), key_number(s.angle), key_number(s.feather));
            } else if constexpr (std::is_same_v<S, LinearShape>) {
                out += fmt::format("\"from\":{},\"to\":{},", key_pair(s.from), key_pair(s.to));
            } else if constexpr (std::is_same_v<S, LuminanceShape>) {
                out += fmt::format("\"lo\":{},\"hi\":{},\"smooth\":{},", key_number(s.lo), key_number(s.hi),
                                   key_number(s.smooth));
            } else if constexpr (std::is_same_v<S, ColorShape>) {
                out += "\"samples\":[";
                for (std::size_t i = 0; i < s.sample_count; ++i) {
                    const ColorSample& sample = s.samples[i];
                    out += fmt::format("{}{{\"at\":{},\"lab\":[{},{},{}]}}", i ? "," : "", key_pair(sample.at),
                                       key_number(sample.lab[0]), key_number(sample.lab[1]), key_number(sample.lab[2]));
                }
                out += fmt::format("],\"range\":{},", key_number(s.range));
            } else if constexpr (std::is_same_v<S, DepthRangeShape>) {
                out += fmt::format("\"far\":{},\"near\":{},\"smooth\":{},", key_number(s.far), key_number(s.near),
                                   key_number(s.smooth));
            } else {
                out += fmt::format("\"id\":\"{}\",", serialize_brush_id(s.id));
            }
        },
        part.shape);
    out += fmt::format("\"combine\":\"{}\",\"invert\":{}}}", kCombineNames[static_cast<std::size_t>(part.combine)],
                       part.invert);
}

}  // namespace nuvra::editor::mask_list
