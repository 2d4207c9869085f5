// The pieces of the RAD reader: the header and chunk objects, the column decoders, and the node
// arrays with their level-of-detail cut and cloud assembly.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "video/splat/rad/rad.h"

namespace nuvra::video::splat::rad {

struct Encoding {
    float rgb_min = 0.0f, rgb_max = 1.0f, ln_scale_min = -12.0f, ln_scale_max = 9.0f;
};
struct ChunkRange {
    std::uint64_t offset = 0, bytes = 0;
    std::optional<std::string> filename;
};
struct Meta {
    std::uint32_t version = 0;
    std::string type;
    std::uint64_t count = 0;
    bool lod_tree = false;
    std::vector<ChunkRange> chunks;
    Encoding encoding;
};
struct Property {
    std::uint64_t offset = 0, bytes = 0;
    std::string property, encoding;
    std::optional<std::string> compression;
    std::optional<float> min, max;
};
struct ChunkMeta {
    std::uint64_t base = 0, count = 0;
    std::vector<Property> properties;
};

// The object, or the reason the JSON does not describe one.
std::expected<Meta, std::string> parse_rad_meta(std::span<const std::uint8_t> json);
std::expected<ChunkMeta, std::string> parse_rad_chunk_meta(std::span<const std::uint8_t> json);

struct ColumnRange {
    float min = 0, max = 0;
};

// A float column of `components` per node for `count` nodes, node-major.
std::expected<std::vector<float>, RadError> decode_rad_column(std::uint64_t chunk, const Property& p, std::span<const std::uint8_t> column,
                                                              std::uint64_t components, std::uint64_t count, const Encoding& encoding,
                                                              std::optional<ColumnRange> range);
// The "orientation" column: (w, x, y, z) per node.
std::expected<std::vector<std::array<float, 4>>, RadError> decode_rad_orientation(std::uint64_t chunk, const Property& p,
                                                                                  std::span<const std::uint8_t> column, std::uint64_t count);
std::expected<std::vector<std::uint16_t>, RadError> read_rad_u16_column(std::uint64_t chunk, std::string_view name,
                                                                        std::span<const std::uint8_t> column, std::uint64_t count);
std::expected<std::vector<std::uint32_t>, RadError> read_rad_u32_column(std::uint64_t chunk, std::string_view name,
                                                                        std::span<const std::uint8_t> column, std::uint64_t count);
RadError rad_column_too_short(std::uint64_t chunk, std::string_view name);

// The scene's nodes while its chunks are read.
struct RadNodes {
    bool lod_tree = false;
    std::vector<std::array<float, 3>> centers, scales, colours;
    std::vector<std::array<float, 4>> orientations;
    std::vector<float> alphas;
    std::vector<std::uint16_t> child_counts;
    std::vector<std::uint32_t> child_starts;
    std::vector<std::vector<float>> harmonics;  // empty or 45 values per node
    std::uint8_t degree = 0;

    RadNodes(bool lod, std::uint64_t reserve);
    void resize(std::uint64_t n);
    void store_child_counts(std::uint64_t base, std::span<const std::uint16_t> values);
    void store_child_starts(std::uint64_t base, std::span<const std::uint32_t> values);
    void store_harmonics(std::string_view column, std::uint64_t base, std::uint64_t count, std::span<const float> values);
};

// One keep flag per node: the most visible cut through the tree within `budget` splats.
std::vector<std::uint8_t> cut_rad_lod_tree(const RadNodes& nodes, std::uint64_t budget);
// The nodes that become splats (the leaves, a cut, or all of them), with the debug event.
std::vector<std::uint8_t> choose_rad_nodes(const RadNodes& nodes, std::uint64_t budget);
SplatCloud assemble_rad_cloud(const RadNodes& nodes, std::span<const std::uint8_t> keep);

}  // namespace nuvra::video::splat::rad
