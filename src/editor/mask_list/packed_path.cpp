// Stroke polylines in the edit stack: packed as zigzag varint steps on the 1/65536 grid inside a
// base64 string, or as plain number pairs when a coordinate is off the grid.
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/codec/codec.h"
#include "editor/mask_list/mask_list.h"

namespace nuvra::editor::mask_list {
namespace {

constexpr float kGridStep = 1.0f / 65536.0f;
constexpr std::int64_t kMostGridIndex = 0xFFFFFF;
constexpr const char* kUntagged = "data did not match any variant of untagged enum Stored";

// The grid index of a coordinate that lies exactly on the grid.
std::optional<std::int64_t> grid_index(float coordinate) {
    const float e = coordinate * 65536.0f;  // exact unless it overflows
    if (!std::isfinite(e) || e != std::trunc(e) || std::fabs(e) >= 16777216.0f) return std::nullopt;
    const auto index = static_cast<std::int64_t>(e);
    // Rejects −0.0, whose index 0 maps back to +0.0.
    if (std::bit_cast<std::uint32_t>(static_cast<float>(index) * kGridStep) != std::bit_cast<std::uint32_t>(coordinate))
        return std::nullopt;
    return index;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t u) {
    while (u >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(u | 0x80));
        u >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(u));
}

Json plain_form(std::span<const Point> points) {
    Json array = Json::array();
    for (const Point& p : points) array.push_back(Json::array({json::json_f32(p[0]), json::json_f32(p[1])}));
    return array;
}

Conversion<std::vector<Point>> read_packed(const std::string& text) {
    auto bytes = codec::base64_decode(text);
    if (!bytes) return json::reject("a packed stroke path is no base64");
    std::vector<float> coordinates;
    std::int64_t running[2] = {0, 0};
    std::size_t at = 0;
    const std::size_t end = bytes->size();
    while (at < end) {
        std::uint64_t u = 0;
        for (int k = 0;; ++k) {
            const std::uint8_t b = (*bytes)[at++];
            u |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
            if (!(b & 0x80)) break;
            if (k == 4) {
                return json::reject(at == end ? "a packed stroke path ends inside a step"
                                              : "a packed stroke path holds an overlong step");
            }
            if (at == end) return json::reject("a packed stroke path ends inside a step");
        }
        const auto d = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
        std::int64_t& index = running[coordinates.size() % 2];
        index += d;
        if (index > kMostGridIndex || index < -kMostGridIndex) return json::reject("a packed stroke path leaves the grid's range");
        coordinates.push_back(static_cast<float>(index) * kGridStep);
    }
    if (coordinates.size() % 2 != 0) return json::reject("a packed stroke path holds an x without its y");
    std::vector<Point> points(coordinates.size() / 2);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
    return points;
}

Conversion<std::vector<Point>> read_plain(const Json& value) {
    std::vector<Point> points;
    points.reserve(value.size());
    for (const Json& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
            return json::reject(kUntagged);
        points.push_back({*json::as_f32(pair[0]), *json::as_f32(pair[1])});
    }
    return points;
}

}  // namespace

Json pack_stroke_path(std::span<const Point> points) {
    std::vector<std::uint8_t> bytes;
    std::int64_t previous[2] = {0, 0};
    for (const Point& p : points) {
        for (int axis = 0; axis < 2; ++axis) {
            const auto index = grid_index(p[axis]);
            if (!index) return plain_form(points);
            const std::int64_t d = *index - previous[axis];
            put_varint(bytes, static_cast<std::uint64_t>(d << 1) ^ static_cast<std::uint64_t>(d >> 63));
            previous[axis] = *index;
        }
    }
    return codec::base64_encode(bytes);
}

Conversion<std::vector<Point>> unpack_stroke_path(const Json& value) {
    if (value.is_string()) return read_packed(value.get_ref<const std::string&>());
    if (value.is_array()) return read_plain(value);
    return json::reject(kUntagged);
}

}  // namespace nuvra::editor::mask_list
