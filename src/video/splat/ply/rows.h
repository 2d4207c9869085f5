// The decoding steps of the PLY reader: plain vertex rows (text or binary) into splats and
// harmonic floats, the compressed layout (four packed words per vertex, ranges per 256-vertex
// chunk, an optional byte-per-coefficient "sh" element), and the whole-cloud steps (harmonic block
// check, 3D smoothing filter). Chunk functions run on the fan-out over disjoint row ranges of
// read-only inputs; everything else on the reader's thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fan/fan.h"
#include "video/splat/ply/header.h"

namespace nuvra::video::splat::ply {

// Where the value of (row, column) of the vertex element comes from; columns are vertex property
// indices in header order, rows count from the start of the body.
struct PlyRowSource {
    bool is_text = false;
    // Text: the flat values, `property_count` per row.
    std::span<const float> values;
    std::size_t property_count = 0;
    // Binary: the body, the row stride and per property its offset inside the row and its type.
    std::span<const std::uint8_t> body;
    std::uint64_t stride = 0;
    bool is_big_endian = false;
    std::vector<std::uint64_t> offsets;
    std::vector<PlyScalarType> types;

    float ply_row_value(std::uint64_t row, std::size_t column) const {
        if (is_text) return values[row * property_count + column];
        return read_ply_scalar(types[column], body.data() + row * stride + offsets[column], is_big_endian);
    }
};

struct PlyVertexColumns {
    std::array<std::size_t, 3> position_columns{};
    std::array<std::size_t, 3> f_dc_columns{};
    std::size_t opacity_column = 0;
    bool opacity_is_linear = false;
    std::array<std::size_t, 3> scale_columns{};
    std::array<std::size_t, 4> rot_columns{};
    std::vector<std::size_t> f_rest_columns;  // 0, 9, 24 or 45 used entries
    std::size_t harmonics_per_splat = 0;      // 0, 12, 27 or 48
};


// Exactly property_count × rows floats of a text body, or ValuesRanOut / NotANumber.
PlyResult<std::vector<float>> parse_ply_ascii_values(std::string_view body, std::size_t property_count,
                                                     std::uint64_t rows);

// Decodes the rows of `range` into `splats` (one per row) and `harmonics` (harmonics_per_splat
// per row), both the slices of the whole cloud's arrays that belong to the range.
void decode_ply_rows(const PlyRowSource& source, const PlyVertexColumns& columns, fan::ItemRange range, std::span<Splat> splats,
                     std::span<float> harmonics);

// The cloud's block when it describes `splats` primitives at a degree of 1 to 3; otherwise none,
// with a warning.
std::optional<ShHarmonics> ply_harmonics_block(std::vector<float> coefficients, unsigned degree, std::uint64_t splats);

// Widens a splat by the stored 3D filter `filter` (nothing unless positive and finite) and lowers
// its opacity to keep its integral.
void apply_ply_filter_3d(Splat& splat, float filter);

// "PLY does not fit in this machine's memory: needs {} MB of memory the system could not provide".
PlyError ply_out_of_memory(std::uint64_t bytes);

// --- Scene facts of the reader. ---

struct PlyOpacityColumn {
    std::size_t column = 0;
    bool is_linear = false;
};
// "opacity_linear" (linear) first, else "opacity" (a logit); none when neither exists.
std::optional<PlyOpacityColumn> ply_opacity_column(std::span<const PlyProperty> properties);

// The capture's pinhole camera from the "intrinsic" (3 × 3 matrix, row order) and "image_size"
// elements of a binary little-endian body; none when absent, short or degenerate (with a warning).
std::optional<Intrinsics> read_ply_camera(std::span<const PlyElement> elements, std::span<const std::uint8_t> body);

// The screen filter stated by a "filter_3D" property or by the producers' comments.
ScreenFilter ply_screen_filter(std::span<const std::string> comments, std::span<const PlyProperty> vertex_properties);

// --- Compressed layout. ---

struct PackedChunkColumn {
    std::uint64_t offset = 0;
    PlyScalarType type = PlyScalarType::Float32;
};

// Built once by the reader, shared read-only by the chunk jobs.
struct PackedContext {
    std::uint64_t chunk_data_offset = 0;
    std::uint64_t chunk_stride = 0;
    std::array<PackedChunkColumn, 6> position_range{};  // min x, y, z, max x, y, z
    std::array<PackedChunkColumn, 6> scale_range{};
    std::optional<std::array<PackedChunkColumn, 6>> colour_range;  // only when all six exist
    std::uint64_t vertex_data_offset = 0;
    std::uint64_t vertex_stride = 0;
    std::array<std::uint64_t, 4> packed_offsets{};  // position, rotation, scale, colour
    bool has_sh = false;
};

struct PackedChunk {
    std::vector<Splat> splats;
    std::vector<std::array<float, 3>> colours;  // unclamped, only with an "sh" element
    std::optional<std::uint64_t> failed_bytes;
};

// The checks of the compressed layout, in their order, and the decoding context.
PlyResult<PackedContext> plan_packed_rows(const PlyHeader& header, std::size_t vertex_element,
                                          std::uint64_t body_length);

PackedChunk decode_ply_rows_packed(std::span<const std::uint8_t> body, const PackedContext& context,
                                   fan::ItemRange range);

std::optional<ShHarmonics> read_compressed_ply_harmonics(std::span<const std::uint8_t> body, const PlyElement& sh,
                                                         std::uint64_t sh_offset, std::uint64_t vertices,
                                                         std::span<const std::array<float, 3>> colours);

}  // namespace nuvra::video::splat::ply
