#include <cmath>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "logging/logging.h"
#include "video/splat/ply/rows.h"

namespace nuvra::video::splat::ply {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::ply";

PlyError missing(std::string_view name) {
    return PlyError{PlyErrorKind::MissingProperty, fmt::format("PLY vertex element is missing the {} property", name)};
}

const PlyElement* find_element(const PlyHeader& header, std::string_view name) {
    for (const PlyElement& e : header.elements)
        if (e.name == name) return &e;
    return nullptr;
}

// Looks the six names up on the chunk element; the first missing one fails when `required`.
std::optional<std::array<PackedChunkColumn, 6>> chunk_columns(const PlyElement& chunk,
                                                              const std::array<std::string_view, 6>& names,
                                                              std::optional<PlyError>& failure, bool required) {
    std::array<PackedChunkColumn, 6> columns{};
    for (std::size_t i = 0; i < 6; ++i) {
        const PlyPropertyOffset found = ply_property_offset(chunk.properties, names[i]);
        if (!found.type) {
            if (required) failure = missing(names[i]);
            return std::nullopt;
        }
        columns[i] = {found.offset, *found.type};
    }
    return columns;
}

float lerp(float lo, float hi, float t) { return hi * t + (1.0f - t) * lo; }

// The 11-10-11 split of a packed word into three fractions.
std::array<float, 3> unpack_111011(std::uint32_t w) {
    return {static_cast<float>(w >> 21) / 2047.0f, static_cast<float>((w >> 11) & 0x3FF) / 1023.0f,
            static_cast<float>(w & 0x7FF) / 2047.0f};
}

}  // namespace

PlyResult<PackedContext> plan_packed_rows(const PlyHeader& header, std::size_t vertex_element,
                                          std::uint64_t body_length) {
    const PlyElement& vertex = header.elements[vertex_element];
    const std::uint64_t n = vertex.rows;
    const PlyElement* chunk = find_element(header, "chunk");
    if (!chunk) return std::unexpected(missing("chunk element"));
    const std::uint64_t expected = n / 256 + (n % 256 != 0);
    if (chunk->rows != expected)
        return std::unexpected(PlyError{PlyErrorKind::ChunkCountMismatch,
                                        fmt::format("compressed PLY declares {} chunks for {} vertices, expected {}",
                                                    chunk->rows, n, expected)});
    PackedContext context;
    std::optional<PlyError> failure;
    const auto position = chunk_columns(*chunk, {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z"}, failure, true);
    if (!position) return std::unexpected(*failure);
    const auto scale = chunk_columns(
        *chunk, {"min_scale_x", "min_scale_y", "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z"}, failure, true);
    if (!scale) return std::unexpected(*failure);
    context.position_range = *position;
    context.scale_range = *scale;
    context.colour_range = chunk_columns(*chunk, {"min_r", "min_g", "min_b", "max_r", "max_g", "max_b"}, failure, false);
    constexpr std::array<std::string_view, 4> kPacked{"packed_position", "packed_rotation", "packed_scale",
                                                      "packed_color"};
    for (std::size_t i = 0; i < 4; ++i) {
        const PlyPropertyOffset found = ply_property_offset(vertex.properties, kPacked[i]);
        if (!found.type) return std::unexpected(missing(kPacked[i]));
        context.packed_offsets[i] = found.offset;
    }
    const auto chunk_offset = ply_element_offset(header.elements, "chunk");
    if (!chunk_offset) return std::unexpected(chunk_offset.error());
    const auto vertex_offset = ply_element_offset(header.elements, vertex.name);
    if (!vertex_offset) return std::unexpected(vertex_offset.error());
    if (auto sh = ply_element_offset(header.elements, "sh"); !sh) return std::unexpected(sh.error());
    context.chunk_data_offset = *chunk_offset;
    context.chunk_stride = ply_row_stride(chunk->properties);
    context.vertex_data_offset = *vertex_offset;
    context.vertex_stride = ply_row_stride(vertex.properties);
    context.has_sh = find_element(header, "sh") != nullptr;
    // A packed word is four bytes whatever type the header gives it, so a narrower last property
    // of the last row must still leave four bytes inside the body.
    auto words_fit = [&] {  // called once the vertex rows are known to fit, so nothing overflows
        if (n == 0) return true;
        const std::uint64_t last_row = *vertex_offset + (n - 1) * context.vertex_stride;
        for (std::uint64_t offset : context.packed_offsets)
            if (last_row + offset + 4 > body_length) return false;
        return true;
    };
    if (!ply_element_fits(chunk->properties, chunk->rows, body_length, *chunk_offset) ||
        !ply_element_fits(vertex.properties, n, body_length, *vertex_offset) || !words_fit()) {
        const std::uint64_t left = body_length > *vertex_offset ? body_length - *vertex_offset : 0;
        return std::unexpected(PlyError{PlyErrorKind::BodyEnded,
                                        fmt::format("PLY body ended after {} of {} vertices",
                                                    context.vertex_stride ? left / context.vertex_stride : 0, n)});
    }
    return context;
}

PackedChunk decode_ply_rows_packed(std::span<const std::uint8_t> body, const PackedContext& context,
                                   fan::ItemRange range) {
    PackedChunk chunk;
    const std::uint64_t rows = range.end > range.start ? range.size() : 0;
    try {
        chunk.splats.reserve(static_cast<std::size_t>(rows));
        if (context.has_sh) chunk.colours.reserve(static_cast<std::size_t>(rows));
    } catch (const std::exception&) {
        chunk.failed_bytes = rows * (sizeof(Splat) + (context.has_sh ? 12 : 0));
        return chunk;
    }
    auto chunk_value = [&](std::uint64_t c, const PackedChunkColumn& column) {
        return read_ply_scalar(column.type, body.data() + context.chunk_data_offset + c * context.chunk_stride + column.offset,
                               false);
    };
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const std::uint64_t row = context.vertex_data_offset + i * context.vertex_stride;
        auto word = [&](std::size_t k) { return bytes::le32(body, static_cast<std::size_t>(row + context.packed_offsets[k])); };
        const std::uint64_t c = i / 256;
        Splat s;
        const auto tp = unpack_111011(word(0));
        const auto ts = unpack_111011(word(2));
        for (int a = 0; a < 3; ++a) {
            s.position[a] = lerp(chunk_value(c, context.position_range[a]), chunk_value(c, context.position_range[a + 3]), tp[a]);
            s.scale[a] = exp_narrowed(lerp(chunk_value(c, context.scale_range[a]), chunk_value(c, context.scale_range[a + 3]), ts[a]));
        }
        const std::uint32_t r = word(1);
        auto component = [](std::uint32_t v) { return (static_cast<float>(v) / 1023.0f - 0.5f) * 1.4142135f; };
        const float qa = component((r >> 20) & 0x3FF), qb = component((r >> 10) & 0x3FF), qc = component(r & 0x3FF);
        const float m = std::sqrt(std::max(0.0f, 1.0f - (qa * qa + qb * qb + qc * qc)));
        switch (r >> 30) {
        case 0: s.rotation = {m, qa, qb, qc}; break;
        case 1: s.rotation = {qa, m, qb, qc}; break;
        case 2: s.rotation = {qa, qb, m, qc}; break;
        default: s.rotation = {qa, qb, qc, m}; break;
        }
        const std::uint32_t colour = word(3);
        std::array<float, 3> rgb{static_cast<float>(colour >> 24) / 255.0f, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((colour >> 8) & 0xFF) / 255.0f};
        if (context.colour_range) {
            for (int a = 0; a < 3; ++a)
                rgb[a] = lerp(chunk_value(c, (*context.colour_range)[a]), chunk_value(c, (*context.colour_range)[a + 3]), rgb[a]);
        }
        if (context.has_sh) chunk.colours.push_back(rgb);
        for (int a = 0; a < 3; ++a) s.colour[a] = std::clamp(rgb[a], 0.0f, 1.0f);
        s.opacity = static_cast<float>(colour & 0xFF) / 255.0f;
        chunk.splats.push_back(s);
    }
    return chunk;
}

std::optional<ShHarmonics> read_compressed_ply_harmonics(std::span<const std::uint8_t> body, const PlyElement& sh,
                                                         std::uint64_t sh_offset, std::uint64_t n,
                                                         std::span<const std::array<float, 3>> colours) {
    const std::size_t p = sh.properties.size();
    const unsigned degree = p == 9 ? 1 : p == 24 ? 2 : p == 45 ? 3 : 0;
    if (degree == 0) {
        NUVRA_LOG_WARN(kTarget, "compressed PLY sh element has {} properties, no degree matches", p);
        return std::nullopt;
    }
    if (sh.rows < n || !ply_element_fits(sh.properties, n, body.size(), sh_offset) || colours.size() < n) {
        NUVRA_LOG_WARN(kTarget, "compressed PLY sh element is short for {} vertices, ignoring it", n);
        return std::nullopt;
    }
    const std::uint64_t stride = ply_row_stride(sh.properties);
    if (stride != p) {
        NUVRA_LOG_WARN(kTarget, "compressed PLY sh element is not byte-per-property, ignoring it");
        return std::nullopt;
    }
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(degree);
    block.coefficients.reserve(static_cast<std::size_t>(n * ShHarmonics::stride_for(degree)));
    const std::size_t k = p / 3;
    for (std::uint64_t v = 0; v < n; ++v) {
        const std::uint8_t* row = body.data() + sh_offset + v * stride;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            block.coefficients.push_back((colours[v][ch] - 0.5f) / kShC0);
            for (std::size_t j = 0; j < k; ++j)
                block.coefficients.push_back(static_cast<float>(row[ch * k + j]) / 255.0f * 8.0f - 4.0f);
        }
    }
    return block;
}

}  // namespace nuvra::video::splat::ply
