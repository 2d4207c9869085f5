#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "logging/logging.h"
#include "video/splat/internal/decompress.h"
#include "video/splat/rad/parts.h"

namespace nuvra::video::splat::rad {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::rad";
constexpr std::uint64_t kColumnCeiling = 92'274'688;

using Bytes = std::span<const std::uint8_t>;

RadError error(RadErrorKind kind, std::string text) { return {kind, std::move(text)}; }
RadError past_end(std::uint64_t chunk) { return error(RadErrorKind::ChunkPastEnd, fmt::format(".rad chunk {} runs past the end of the file", chunk)); }
std::uint64_t round_up_8(std::uint64_t v) { return (v + 7) / 8 * 8; }

std::expected<void, RadError> read_column(RadNodes& nodes, const Meta& meta, const ChunkMeta& chunk, std::uint64_t index,
                                          const Property& p, Bytes column) {
    const std::string& name = p.property;
    const std::uint64_t base = chunk.base, count = chunk.count;
    auto floats = [&](std::uint64_t components, std::optional<ColumnRange> range) {
        return decode_rad_column(index, p, column, components, count, meta.encoding, range);
    };
    auto store = [&](auto& array, std::uint64_t components, std::optional<ColumnRange> range) -> std::expected<void, RadError> {
        auto values = floats(components, range);
        if (!values) return std::unexpected(values.error());
        for (std::uint64_t i = 0; i < count; ++i)
            for (std::uint64_t k = 0; k < components; ++k) {
                if constexpr (std::is_same_v<std::decay_t<decltype(array)>, std::vector<float>>) array[base + i] = (*values)[i];
                else array[base + i][k] = (*values)[i * components + k];
            }
        return {};
    };
    if (name == "center") return store(nodes.centers, 3, std::nullopt);
    if (name == "scales") return store(nodes.scales, 3, std::nullopt);
    if (name == "rgb") return store(nodes.colours, 3, ColumnRange{meta.encoding.rgb_min, meta.encoding.rgb_max});
    if (name == "alpha") return store(nodes.alphas, 1, std::nullopt);
    if (name == "orientation") {
        auto q = decode_rad_orientation(index, p, column, count);
        if (!q) return std::unexpected(q.error());
        std::ranges::copy(*q, nodes.orientations.begin() + static_cast<std::ptrdiff_t>(base));
        return {};
    }
    if (name == "sh1" || name == "sh2" || name == "sh3") {
        const std::uint64_t components = name == "sh1" ? 9 : name == "sh2" ? 15 : 21;
        std::optional<ColumnRange> range;
        if (p.encoding == "r8" || p.encoding == "r8_delta") {
            if (!p.min || !p.max)
                return std::unexpected(error(RadErrorKind::MissingRange,
                                             fmt::format(".rad column {} of chunk {} needs a range its header does not give", name, index)));
            range = ColumnRange{*p.min, *p.max};
        }
        auto values = floats(components, range);
        if (!values) return std::unexpected(values.error());
        nodes.store_harmonics(name, base, count, *values);
        return {};
    }
    if (name == "child_count") {
        auto values = read_rad_u16_column(index, name, column, count);
        if (!values) return std::unexpected(values.error());
        nodes.store_child_counts(base, *values);
        return {};
    }
    if (name == "child_start") {
        auto values = read_rad_u32_column(index, name, column, count);
        if (!values) return std::unexpected(values.error());
        nodes.store_child_starts(base, *values);
        return {};
    }
    if (name != "sh_label" && name != "sh1_code" && name != "sh2_code" && name != "sh3_code")
        NUVRA_LOG_DEBUG(kTarget, "ignoring unknown .rad column {}", name);
    return {};
}

std::expected<SplatCloud, RadError> read(Bytes file, std::uint64_t budget) {
    if (file.size() < 8 || std::memcmp(file.data(), "RAD0", 4) != 0) return std::unexpected(error(RadErrorKind::TooSmall, "file is too small to be a .rad"));
    const std::uint64_t header_length = bytes::le32(file, 4);
    if (file.size() - 8 < header_length) return std::unexpected(error(RadErrorKind::TooSmall, "file is too small to be a .rad"));
    auto meta = parse_rad_meta(file.subspan(8, static_cast<std::size_t>(header_length)));
    if (!meta) return std::unexpected(error(RadErrorKind::HeaderJson, fmt::format(".rad header is not readable JSON: {}", meta.error())));
    if (meta->version != 1) return std::unexpected(error(RadErrorKind::UnsupportedVersion, fmt::format("unsupported .rad version {}", meta->version)));
    if (meta->type != "gsplat")
        return std::unexpected(error(RadErrorKind::NotGaussian, fmt::format(".rad holds {}, which is not a Gaussian splat scene", meta->type)));
    if (meta->count > kMaxPrimitives)
        return std::unexpected(error(RadErrorKind::TooManyPrimitives,
                                     fmt::format(".rad declares {} primitives, which exceeds the {} this reader accepts", meta->count, kMaxPrimitives)));

    RadNodes nodes(meta->lod_tree, meta->count);
    const std::uint64_t area = 8 + round_up_8(header_length);
    for (std::uint64_t i = 0; i < meta->chunks.size(); ++i) {
        const ChunkRange& range = meta->chunks[i];
        if (range.filename) {
            NUVRA_LOG_WARN(kTarget, "skipping .rad chunk {}, which lives in a separate file ({})", i, *range.filename);
            continue;
        }
        std::uint64_t start = 0, end = 0;
        if (__builtin_add_overflow(area, range.offset, &start) || __builtin_add_overflow(start, range.bytes, &end) || start > file.size())
            return std::unexpected(past_end(i));
        const Bytes chunk = file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min<std::uint64_t>(end, file.size()) - start));
        if (chunk.size() < 8 || std::memcmp(chunk.data(), "RADC", 4) != 0) return std::unexpected(past_end(i));
        const std::uint64_t json_length = bytes::le32(chunk, 4);
        if (chunk.size() - 8 < json_length) return std::unexpected(past_end(i));
        auto chunk_meta = parse_rad_chunk_meta(chunk.subspan(8, static_cast<std::size_t>(json_length)));
        if (!chunk_meta)
            return std::unexpected(error(RadErrorKind::ChunkJson, fmt::format(".rad chunk {} is not readable JSON: {}", i, chunk_meta.error())));
        const std::uint64_t columns_at = 16 + round_up_8(json_length);
        if (chunk.size() < columns_at) return std::unexpected(past_end(i));
        std::uint64_t nodes_end = 0;
        if (__builtin_add_overflow(chunk_meta->base, chunk_meta->count, &nodes_end) || nodes_end > meta->count)
            return std::unexpected(error(RadErrorKind::ChunkNodesOutOfRange,
                                         fmt::format(".rad chunk {} claims nodes {}..+{} of a scene that declares only {}", i, chunk_meta->base,
                                                     chunk_meta->count, meta->count)));
        nodes.resize(nodes_end);
        for (const Property& p : chunk_meta->properties) {
            std::uint64_t column_start = 0, column_end = 0;
            if (__builtin_add_overflow(columns_at, p.offset, &column_start) || __builtin_add_overflow(column_start, p.bytes, &column_end) ||
                column_end > chunk.size())
                return std::unexpected(past_end(i));
            const Bytes stored = chunk.subspan(static_cast<std::size_t>(column_start), static_cast<std::size_t>(p.bytes));
            detail::Decompressed inflated;
            Bytes column = stored;
            if (p.compression && *p.compression == "gz") {
                inflated = stored.size() >= 2 && stored[0] == 0x1f && stored[1] == 0x8b ? detail::gunzip(stored, kColumnCeiling)
                                                                                           : detail::inflate_raw(stored, kColumnCeiling);
                if (!inflated.ok())
                    return std::unexpected(error(RadErrorKind::ColumnUnreadable,
                                                 fmt::format(".rad column {} of chunk {} does not decompress: {}", p.property, i, inflated.error)));
                column = inflated.bytes;
            } else if (p.compression && *p.compression != "none") {
                return std::unexpected(error(RadErrorKind::UnsupportedEncoding,
                                             fmt::format(".rad column {} of chunk {} uses the unsupported encoding {}", p.property, i, *p.compression)));
            }
            if (auto stored_ok = read_column(nodes, *meta, *chunk_meta, i, p, column); !stored_ok) return std::unexpected(stored_ok.error());
        }
    }
    const auto keep = choose_rad_nodes(nodes, budget);
    return assemble_rad_cloud(nodes, keep);
}

}  // namespace

std::expected<SplatCloud, RadError> read_rad(std::span<const std::uint8_t> file, std::uint64_t budget) { return read(file, budget); }

}  // namespace nuvra::video::splat::rad
