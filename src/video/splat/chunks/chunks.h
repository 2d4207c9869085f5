// src/video/splat/chunks/chunks.h: the operations that the chunks of a splat scene's reading,
// measuring and upload run on the fan-out's threads, and the small routines they share: the
// compact GPU record of a splat, 16-bit float conversion, column lookups in a PSHT node tree, the
// robust extent of the centres along one axis, and the two texts that report a scene opening.
// Depends on fan. Pure functions of their inputs; any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvra::video::splat::chunks {

// One Gaussian of a scene, as the readers produce it.
struct Splat {
    std::array<float, 4> rotation{};  // quaternion
    std::array<float, 3> position{};
    std::array<float, 3> scale{};     // linear
    std::array<float, 3> colour{};    // 0 to 1
    float opacity = 0;
};

// The 32-byte record the splat shaders read (little-endian, tightly packed).
struct GpuSplat {
    std::array<float, 3> position{};   // bit for bit
    std::uint16_t opacity = 0;         // 16-bit float, never below one 8-bit step when visible
    std::array<std::uint16_t, 3> scale{};  // 16-bit floats
    std::uint32_t rotation01 = 0;      // signed normalised 16-bit: component 0 low, 1 high
    std::uint32_t rotation23 = 0;
    std::uint32_t colour = 0;          // red, green, blue bytes from the low end; top byte 0
};
static_assert(sizeof(GpuSplat) == 32);

// Record i is made from splats[order[start + i]]. Positions past the order or indices past the
// splats are a program fault: std::out_of_range.
std::vector<GpuSplat> pack_splat_payload(std::span<const Splat> splats, std::span<const std::uint32_t> order,
                                         std::size_t start, std::size_t end);
// The whole draw order packed on the fan-out's chunks and joined in chunk order.
std::vector<GpuSplat> pack_draw_order(std::span<const Splat> splats, std::span<const std::uint32_t> order);

// A node of a PSHT project file's tree.
struct PshtNode {
    std::string name;  // compared as bytes
    std::vector<PshtNode> children;
    std::vector<std::uint8_t> data;
};

// The node reached from `node` by the slash-separated path, taking the first child of each
// name; empty pieces ask for children with an empty name. None when a step is missing.
const PshtNode* find_node_by_path(const PshtNode& node, std::string_view path);

// A point table's column aliases and its "children" node.
struct PointTableIndex {
    std::vector<std::pair<std::string, std::string>> aliases;  // (alias, column name)
    const PshtNode* children = nullptr;
};

// The data block of a column: the name is replaced once by the first alias of that name; a
// dotted name "a.b" walks "a/children/b" from the children node; the column's first child
// "data" holds the bytes. None when a step is missing.
std::optional<std::span<const std::uint8_t>> column_data(const PointTableIndex& table, std::string_view column);

// (low, high): the values of rank k and n - 1 - k along `axis` (0, 1 or 2) with
// k = floor((n - 1) / 20), so the 5th to the 95th percentile, in IEEE total order (-0 before
// +0), by selection rather than sorting. At least one point.
std::pair<float, float> axis_percentile_extent(std::span<const std::array<float, 3>> points, int axis);

struct OpeningTimings {
    std::chrono::nanoseconds read{}, parse{}, bounds{}, compact{}, order{}, pack{};
};
// "read 1.500 s, parse 0.000 s, ..., total 1.500 s": each phase and their exact sum.
std::string format_opening_timing(const OpeningTimings& timings);

struct GpuCapacityNote {
    std::uint32_t texture_limit = 0;
    std::optional<std::uint64_t> free_video_memory_bytes;
};
// "texture limit {}" and ", {} MB of video memory free" (decimal megabytes, rounded down) or
// ", video memory unknown".
std::string to_string(const GpuCapacityNote& note);

}  // namespace nuvra::video::splat::chunks
