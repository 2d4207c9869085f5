// Brushes: identity by content, the id text, the JSON form with strokes and seeds.
#include <fmt/core.h>

#include "core/codec/codec.h"
#include "core/hash.h"
#include "editor/mask_list/mask_list.h"
#include "logging/logging.h"

namespace nuvra::editor::mask_list {
namespace {

using json::invalid_type;
using json::reject;

constexpr const char* kLog = "nuvra::editor::local";

Conversion<std::uint64_t> parse_hex_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return reject("a brush id holds no digits");
    std::uint64_t id = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return reject(fmt::format("a brush id holds the character '{}'", c));
        if (id > (UINT64_MAX >> 4)) return reject("a brush id is too large for 64 bits");
        id = (id << 4) | digit;
    }
    return id;
}

Conversion<BrushStroke> read_stroke(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct BrushStroke"));
    BrushStroke stroke;
    for (const auto& [key, member] : value.items()) {
        Conversion<void> done;
        auto number = [&](float& out) -> Conversion<void> {
            auto v = json::as_f32(member);
            if (!v) return reject(std::move(v.error()));
            out = *v;
            return {};
        };
        auto flag = [&](bool& out) -> Conversion<void> {
            auto v = json::as_bool(member);
            if (!v) return reject(std::move(v.error()));
            out = *v;
            return {};
        };
        if (key == "size") done = number(stroke.size);
        else if (key == "feather") done = number(stroke.feather);
        else if (key == "flow") done = number(stroke.flow);
        else if (key == "auto-mask") done = flag(stroke.auto_mask);
        else if (key == "erase") done = flag(stroke.erase);
        else if (key == "points") {
            auto points = unpack_stroke_path(member);
            if (!points) return reject(std::move(points.error()));
            stroke.points = std::move(*points);
        }
        if (!done) return reject(std::move(done.error()));
    }
    return stroke;
}

Conversion<std::vector<BrushStroke>> read_strokes(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    std::vector<BrushStroke> strokes;
    strokes.reserve(value.size());
    for (const Json& element : value) {
        auto stroke = read_stroke(element);
        if (!stroke) return reject(std::move(stroke.error()));
        strokes.push_back(std::move(*stroke));
    }
    return strokes;
}

Conversion<Brush> read_brush(const Json& value) {
    const Json* members[3] = {};  // id, strokes, seed
    if (value.is_array()) {
        if (value.size() > 3) return reject(json::invalid_length(value.size(), "3 elements in sequence"));
        for (std::size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
    } else if (value.is_object()) {
        constexpr std::string_view kNames[] = {"id", "strokes", "seed"};
        for (std::size_t i = 0; i < 3; ++i)
            if (auto found = value.find(kNames[i]); found != value.end()) members[i] = &*found;
    } else {
        return reject(invalid_type(value, "struct Brush"));
    }
    Brush brush;
    if (members[0]) {
        auto id = parse_brush_id(*members[0]);
        if (!id) return reject(std::move(id.error()));
        brush.id = *id;
    }
    if (members[1]) {
        auto strokes = read_strokes(*members[1]);
        if (!strokes) return reject(std::move(strokes.error()));
        brush.strokes = std::move(*strokes);
    }
    if (members[2]) {
        auto seed = read_mask_seed(*members[2]);
        if (!seed) return reject(std::move(seed.error()));
        brush.seed = std::move(*seed);
    }
    return brush;
}

Json stroke_json(const BrushStroke& stroke) {
    return Json{{"size", json::json_f32(stroke.size)},         {"feather", json::json_f32(stroke.feather)},
                {"flow", json::json_f32(stroke.flow)},         {"auto-mask", stroke.auto_mask},
                {"erase", stroke.erase},                       {"points", pack_stroke_path(stroke.points)}};
}

}  // namespace

std::uint64_t hash_mask_strokes(std::span<const BrushStroke> strokes, const std::optional<MaskRaster>& seed) {
    Fnv1a64 hash;
    for (const BrushStroke& stroke : strokes) {
        hash.f32(stroke.size);
        hash.f32(stroke.feather);
        hash.f32(stroke.flow);
        hash.u32(static_cast<std::uint32_t>(stroke.auto_mask) + 2u * static_cast<std::uint32_t>(stroke.erase));
        hash.u32(static_cast<std::uint32_t>(stroke.points.size()));
        for (const Point& p : stroke.points) {
            hash.f32(p[0]);
            hash.f32(p[1]);
        }
    }
    if (seed) {
        hash.u32(0xFFFFFFFFu);
        hash.u64(seed->hash);
    }
    return hash.value();
}

std::string serialize_brush_id(std::uint64_t id) { return fmt::format("{:016x}", id); }

Conversion<std::uint64_t> parse_brush_id(const Json& value) {
    if (!value.is_string()) return reject(invalid_type(value, "a brush id string"));
    return parse_hex_id(value.get_ref<const std::string&>());
}

Conversion<std::optional<MaskRaster>> read_mask_seed(const Json& value) {
    if (value.is_null()) return std::optional<MaskRaster>();
    if (!value.is_string()) return reject(invalid_type(value, "a seed string"));
    auto png = codec::base64_decode(value.get_ref<const std::string&>());
    if (!png) return reject(png.error().text());
    auto raster = mask_raster::decode_seed_png(*png);
    if (!raster) return reject(raster.error().text());
    return std::optional<MaskRaster>(std::move(*raster));
}

Conversion<Json> serialize_brushes(std::span<const Brush> brushes) {
    Json array = Json::array();
    for (const Brush& brush : brushes) {
        Json strokes = Json::array();
        for (const BrushStroke& stroke : brush.strokes) strokes.push_back(stroke_json(stroke));
        Json object{{"id", serialize_brush_id(brush.id)}, {"strokes", std::move(strokes)}};
        if (brush.seed) {
            auto png = mask_raster::encode_seed_png(*brush.seed);
            if (!png) return reject(png.error().text());
            object["seed"] = codec::base64_encode(*png);
        }
        array.push_back(std::move(object));
    }
    return array;
}

Conversion<std::vector<Brush>> deserialize_brushes(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    return json::read_tolerant_list(value, read_brush, [](std::size_t position, const std::string& error) {
        NUVRA_LOG_WARN(kLog, "editor: brush {} rejected ({}); skipping", position, error);
    });
}

}  // namespace nuvra::editor::mask_list
