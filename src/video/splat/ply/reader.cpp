#include <cstring>
#include <new>

#include <fmt/core.h>

#include "core/utf8.h"
#include "logging/logging.h"
#include "video/splat/ply/rows.h"

namespace nuvra::video::splat::ply {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::ply";

PlyError missing(std::string_view name) {
    return PlyError{PlyErrorKind::MissingProperty, fmt::format("PLY vertex element is missing the {} property", name)};
}

// The text as a quoted string with escapes, as a debug message shows it.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else out += c;
    }
    return out + "\"";
}

// Appends the chunk outputs in chunk order into vectors reserved for the whole cloud.
template <class Chunk, class Append>
std::optional<PlyError> join_chunks(std::vector<Chunk>& chunks, Append&& append) {
    for (Chunk& chunk : chunks)
        if (chunk.failed_bytes) return ply_out_of_memory(*chunk.failed_bytes);
    for (Chunk& chunk : chunks) append(chunk);
    return std::nullopt;
}

PlyResult<SplatCloud> read_packed(const PlyHeader& header, std::size_t vertex_element, std::span<const std::uint8_t> body) {
    const std::uint64_t n = header.elements[vertex_element].rows;
    auto context = plan_packed_rows(header, vertex_element, body.size());
    if (!context) return std::unexpected(context.error());
    SplatCloud cloud;
    std::vector<std::array<float, 3>> colours;
    try {
        cloud.splats.reserve(static_cast<std::size_t>(n));
        if (context->has_sh) colours.reserve(static_cast<std::size_t>(n));
    } catch (const std::exception&) {
        return std::unexpected(ply_out_of_memory(n * (sizeof(Splat) + (context->has_sh ? 12 : 0))));
    }
    auto chunks = fan::fan_run(n, [&](fan::ItemRange range) { return decode_ply_rows_packed(body, *context, range); });
    if (auto failure = join_chunks(chunks, [&](PackedChunk& c) {
            cloud.splats.insert(cloud.splats.end(), c.splats.begin(), c.splats.end());
            colours.insert(colours.end(), c.colours.begin(), c.colours.end());
        }))
        return std::unexpected(*failure);
    chunks.clear();
    if (context->has_sh) {
        for (const PlyElement& e : header.elements) {
            if (e.name != "sh") continue;
            const auto offset = ply_element_offset(header.elements, "sh");
            cloud.harmonics = read_compressed_ply_harmonics(body, e, *offset, n, colours);
            break;
        }
    }
    return cloud;
}

PlyResult<PlyVertexColumns> find_plain_columns(std::span<const PlyProperty> properties) {
    PlyVertexColumns columns;
    if (const auto x = ply_property_offset(properties, "x");
        x.type && *x.type != PlyScalarType::Float32 && *x.type != PlyScalarType::Float64)
        return std::unexpected(PlyError{PlyErrorKind::QuantizedWithoutRanges,
                                        "this PLY stores quantized values with no ranges to decode them by"});
    constexpr std::string_view kPosition[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto found = find_ply_property(properties, kPosition[i]);
        if (!found) return std::unexpected(missing(kPosition[i]));
        columns.position_columns[i] = *found;
    }
    if (!find_ply_property(properties, "f_dc_0") && !find_ply_property(properties, "scale_0") &&
        !find_ply_property(properties, "rot_0"))
        return std::unexpected(PlyError{PlyErrorKind::PlainPointCloud, "PLY holds a plain point cloud, not trained Gaussians"});
    auto find_all = [&](std::span<const std::string_view> names, std::span<std::size_t> out) -> std::optional<PlyError> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto found = find_ply_property(properties, names[i]);
            if (!found) return missing(names[i]);
            out[i] = *found;
        }
        return std::nullopt;
    };
    constexpr std::string_view kDc[] = {"f_dc_0", "f_dc_1", "f_dc_2"};
    constexpr std::string_view kScale[] = {"scale_0", "scale_1", "scale_2"};
    constexpr std::string_view kRot[] = {"rot_0", "rot_1", "rot_2", "rot_3"};
    if (auto failure = find_all(kDc, columns.f_dc_columns)) return std::unexpected(*failure);
    const auto opacity = ply_opacity_column(properties);
    if (!opacity) return std::unexpected(missing("opacity"));
    columns.opacity_column = opacity->column;
    columns.opacity_is_linear = opacity->is_linear;
    if (auto failure = find_all(kScale, columns.scale_columns)) return std::unexpected(*failure);
    if (auto failure = find_all(kRot, columns.rot_columns)) return std::unexpected(*failure);

    std::vector<std::size_t> rest = find_f_rest_columns(properties);
    const unsigned degree = rest.size() == 9 ? 1 : rest.size() == 24 ? 2 : rest.size() == 45 ? 3 : 0;
    if (degree == 0 && !rest.empty())
        NUVRA_LOG_WARN(kTarget, "PLY declares {} f_rest properties, no degree has that many", rest.size());
    if (degree != 0) {
        columns.f_rest_columns = std::move(rest);
        columns.harmonics_per_splat = ShHarmonics::stride_for(degree);
    }
    return columns;
}

PlyResult<SplatCloud> read_plain(const PlyHeader& header, std::size_t vertex_element, std::span<const std::uint8_t> body) {
    const PlyElement& vertex = header.elements[vertex_element];
    const std::uint64_t n = vertex.rows;
    auto columns = find_plain_columns(vertex.properties);
    if (!columns) return std::unexpected(columns.error());

    PlyRowSource source;
    std::vector<float> text_values;
    std::uint64_t rows_held = 0;
    if (header.format == PlyFormat::Ascii) {
        auto values = parse_ply_ascii_values(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                             vertex.properties.size(), n);
        if (!values) return std::unexpected(values.error());
        text_values = std::move(*values);
        source.is_text = true;
        source.values = text_values;
        source.property_count = vertex.properties.size();
        rows_held = source.property_count ? text_values.size() / source.property_count : 0;
    } else {
        source.body = body;
        source.is_big_endian = header.format == PlyFormat::BinaryBigEndian;
        std::uint64_t offset = 0;
        for (const PlyProperty& p : vertex.properties) {
            source.offsets.push_back(offset);
            source.types.push_back(p.type);
            offset += ply_type_size(p.type);
        }
        source.stride = offset;
        rows_held = body.size() / std::max<std::uint64_t>(offset, 1);
    }
    if (rows_held < n)
        return std::unexpected(PlyError{PlyErrorKind::BodyEnded,
                                        fmt::format("PLY body ended after {} of {} vertices", rows_held, n)});

    SplatCloud cloud;
    std::vector<float> harmonics;
    const std::size_t per_splat = columns->harmonics_per_splat;
    try {
        cloud.splats.resize(static_cast<std::size_t>(n));
        harmonics.resize(static_cast<std::size_t>(n * per_splat));
    } catch (const std::exception&) {
        return std::unexpected(ply_out_of_memory(n * (sizeof(Splat) + per_splat * sizeof(float))));
    }
    // Every chunk writes its own slice of the final arrays.
    fan::fan_run(n, [&](fan::ItemRange range) {
        const auto first = static_cast<std::size_t>(range.start), rows = static_cast<std::size_t>(range.size());
        decode_ply_rows(source, *columns, range, std::span(cloud.splats).subspan(first, rows),
                        std::span(harmonics).subspan(first * per_splat, rows * per_splat));
        return 0;
    });

    if (const auto filter = find_ply_property(vertex.properties, "filter_3D")) {
        for (std::uint64_t i = 0; i < n; ++i) apply_ply_filter_3d(cloud.splats[i], source.ply_row_value(i, *filter));
    }
    if (columns->harmonics_per_splat != 0) {
        const unsigned degree = columns->harmonics_per_splat == 12 ? 1 : columns->harmonics_per_splat == 27 ? 2 : 3;
        cloud.harmonics = ply_harmonics_block(std::move(harmonics), degree, n);
    }
    if (header.format == PlyFormat::BinaryLittleEndian) cloud.intrinsics = read_ply_camera(header.elements, body);
    return cloud;
}

}  // namespace

std::optional<PlyOpacityColumn> ply_opacity_column(std::span<const PlyProperty> properties) {
    if (const auto linear = find_ply_property(properties, "opacity_linear")) return PlyOpacityColumn{*linear, true};
    if (const auto logit = find_ply_property(properties, "opacity")) return PlyOpacityColumn{*logit, false};
    return std::nullopt;
}

std::optional<Intrinsics> read_ply_camera(std::span<const PlyElement> elements, std::span<const std::uint8_t> body) {
    std::optional<std::vector<float>> k, size;
    std::uint64_t offset = 0;
    for (const PlyElement& e : elements) {
        if (!ply_element_fits(e.properties, e.rows, body.size(), offset)) break;
        const std::uint64_t stride = ply_row_stride(e.properties);
        if ((e.name == "intrinsic" || e.name == "image_size") && !e.properties.empty()) {
            std::vector<float> values;
            for (std::uint64_t r = 0; r < e.rows; ++r)
                values.push_back(read_ply_scalar(e.properties[0].type, body.data() + offset + r * stride, false));
            (e.name == "intrinsic" ? k : size) = std::move(values);
        }
        offset += stride * e.rows;
    }
    if (!k || !size || k->size() < 9 || size->size() < 2) return std::nullopt;
    const float fx = (*k)[0], fy = (*k)[4], cx = (*k)[2], cy = (*k)[5];
    const float w = (*size)[0], h = (*size)[1];
    auto is_size = [](float v) { return v >= 1.0f && v <= 4294967296.0f; };
    if (fx > 0 && std::isfinite(fx) && fy > 0 && std::isfinite(fy) && std::isfinite(cx) && std::isfinite(cy) && is_size(w) &&
        is_size(h)) {
        auto to_u32 = [](float v) { return v >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(v); };
        return Intrinsics{fx, fy, cx, cy, to_u32(w), to_u32(h)};
    }
    NUVRA_LOG_WARN_F(kTarget,
                     ({{"focal", fmt::format("({}, {})", fx, fy)},
                       {"principal", fmt::format("({}, {})", cx, cy)},
                       {"size", fmt::format("({}, {})", w, h)}}),
                     "ply: the file's intrinsics are degenerate, so the scene opens at a derived camera");
    return std::nullopt;
}

ScreenFilter ply_screen_filter(std::span<const std::string> comments, std::span<const PlyProperty> vertex_properties) {
    if (find_ply_property(vertex_properties, "filter_3D")) return ScreenFilter::AntialiasedMip;
    if (comments.empty()) return ScreenFilter::Unset;
    bool is_brush = false;
    for (const std::string& c : comments) is_brush = is_brush || c == "Exported from Brush";
    constexpr std::string_view kMode = "SplatRenderMode:";
    for (const std::string& c : comments) {
        if (c.starts_with(kMode)) {
            const std::string_view mode = utf8::trim(std::string_view(c).substr(kMode.size()));
            if (mode == "mip") return is_brush ? ScreenFilter::AntialiasedMip : ScreenFilter::AntialiasedReference;
            if (mode == "default") return ScreenFilter::Classic;
            NUVRA_LOG_DEBUG("nuvra::splat", "PLY render mode {} names no screen filter this reader knows", quoted(mode));
        } else if (c == "postshot.anti_aliasing=1") {
            return ScreenFilter::AntialiasedReference;
        }
    }
    return ScreenFilter::Unset;
}

PlyResult<SplatCloud> read_ply_splats(std::span<const std::uint8_t> file) {
    auto header = parse_ply_header(file);
    if (!header) return std::unexpected(header.error());
    std::size_t vertex_element = header->elements.size();
    for (std::size_t i = 0; i < header->elements.size(); ++i) {
        if (header->elements[i].name == "vertex") {
            vertex_element = i;
            break;
        }
    }
    if (vertex_element == header->elements.size())
        return std::unexpected(PlyError{PlyErrorKind::NoVertexElement, "PLY has no vertex element"});
    const PlyElement& vertex = header->elements[vertex_element];
    if (vertex.rows > kMaxPrimitives)
        return std::unexpected(PlyError{PlyErrorKind::TooManyVertices,
                                        fmt::format("PLY declares {} vertices, which exceeds the {} this reader accepts",
                                                    vertex.rows, kMaxPrimitives)});
    const std::span<const std::uint8_t> body = file.subspan(header->body_offset);
    const bool is_packed = ply_property_offset(vertex.properties, "packed_position").type.has_value();
    auto cloud = is_packed ? read_packed(*header, vertex_element, body) : read_plain(*header, vertex_element, body);
    if (!cloud) return cloud;
    cloud->screen_filter = ply_screen_filter(header->comments, vertex.properties);
    return cloud;
}

}  // namespace nuvra::video::splat::ply
