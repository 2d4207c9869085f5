// The input side: the plane textures of YUV pictures and their upload, the RGBA input, the
// conversion passes that read them, and the picture pool whose memory the GPU copies from
// directly. A picture's planes are copied as they are (two planes, or three for the separate
// chroma that software decoders deliver): no pass rearranges them before the conversion.
#include <cstring>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"
#include "video/pipeline/shaders/rgba_passthrough.h"
#include "video/pipeline/shaders/yuv.h"

namespace nuvra::video::pipeline::internal {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;
using gpu::TextureUsage;
using ffmpeg_util::DecodedFrame;
using ffmpeg_util::FramePlane;
using ffmpeg_util::PlaneLayout;

// Plane memory that is a mapped GPU buffer: the decoder writes into it, the GPU copies from it.
class GpuPlaneMemory final : public ffmpeg_util::PlaneMemory {
public:
    explicit GpuPlaneMemory(gpu::Buffer buffer)
        : PlaneMemory(reinterpret_cast<std::uint8_t*>(buffer.mapped().data()), buffer.size()), buffer_(std::move(buffer)) {}
    const gpu::Buffer& buffer() const { return buffer_; }

private:
    gpu::Buffer buffer_;
};

constexpr auto kSettleUploads = std::chrono::seconds(1);

Result<gpu::RenderPipeline> conversion_pipeline(State& s, const gpu::BindGroupLayout& layout, const gpu::StoredShader& shader,
                                                std::string_view module_label, std::string_view label, std::string_view entry) {
    auto module = s.device->create_shader_module({.label = module_label, .entries = shader.entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {&layout};
    auto pipeline_layout = s.device->create_pipeline_layout({.label = fmt::format("{}-layout", module_label), .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    const gpu::ColorTargetState targets[] = {{.format = gpu::Format::Rgba16Float}};
    return s.device->create_render_pipeline({.label = label, .layout = &*pipeline_layout,
                                             .vertex = {.module = &*module, .entry_point = "vs_main"},
                                             .fragment = gpu::FragmentState{.module = &*module, .entry_point = entry, .targets = targets}});
}

// Copies one plane into `texture` at `size`: by the GPU from pool memory that is a GPU buffer,
// else through the queue's staging.
void copy_plane(State& s, gpu::CommandEncoder& encoder, const FramePlane& plane, const gpu::Texture& texture, PixelSize size) {
    const gpu::Extent3D extent{size.width, size.height, 1};
    if (const auto* memory = dynamic_cast<const GpuPlaneMemory*>(plane.buffer.memory())) {
        encoder.copy_buffer_to_texture(memory->buffer(),
                                       {.offset = plane.buffer.offset_in_memory(), .bytes_per_row = plane.stride_bytes,
                                        .rows_per_image = size.height},
                                       {.texture = &texture}, extent);
        return;
    }
    const std::size_t bytes = std::size_t{plane.stride_bytes} * (size.height - 1) +
                              std::size_t{size.width} * gpu::format_texel_bytes(texture.desc().format);
    s.queue.write_texture({.texture = &texture}, std::as_bytes(std::span(plane.buffer.data(), std::min(bytes, plane.buffer.size()))),
                          {.bytes_per_row = plane.stride_bytes, .rows_per_image = size.height}, extent);
}

// A texture for one plane of a planar picture, kept while its size and format stay.
Result<void> ensure_plane(State& s, Tex& plane, std::string_view label, PixelSize size, gpu::Format format) {
    if (plane && plane.size() == size && plane.texture.desc().format == format) return {};
    auto tex = make_texture(*s.device, {.label = label, .size = {size.width, size.height, 1}, .format = format,
                                        .usage = TextureUsage::CopyDst | TextureUsage::Sampled});
    if (!tex) return std::unexpected(tex.error());
    plane = std::move(*tex);
    return {};
}

Result<void> build_planar_group(State& s) {
    Input& in = s.input;
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = &in.luma.view}, {.binding = 1, .view = &in.plane_u.view}, {.binding = 2, .view = &in.plane_v.view},
        {.binding = 3, .sampler = &s.passes.sampler}, {.binding = 4, .buffer = &s.colour.block},
        {.binding = 5, .buffer = &s.colour.rotation}, {.binding = 6, .buffer = &s.colour.crop},
    };
    auto group = s.device->create_bind_group({.label = "yuv-planar-bg", .layout = &in.planar_layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    in.planar_group = std::move(*group);
    return {};
}

// A ten-bit picture on a device without 16-bit normalised textures: its codes moved down to 8
// bits in memory, which the 8-bit path then takes.
std::shared_ptr<const DecodedFrame> to_eight_bit(const DecodedFrame& picture) {
    auto out = std::make_shared<DecodedFrame>();
    out->width = picture.width, out->height = picture.height, out->layout = picture.layout;
    out->chroma_shift_x = picture.chroma_shift_x, out->chroma_shift_y = picture.chroma_shift_y;
    out->colour = picture.colour;
    const int planes = picture.layout == PlaneLayout::ChromaInterleaved ? 2 : 3;
    for (int i = 0; i < planes; ++i) {
        const std::uint32_t samples_per_row = i == 0 ? picture.width
                                                     : (picture.layout == PlaneLayout::ChromaInterleaved ? 2 : 1) * picture.chroma_width();
        const std::uint32_t rows = i == 0 ? picture.height : picture.chroma_height();
        std::vector<std::uint8_t> bytes(std::size_t{samples_per_row} * rows);
        const FramePlane& from = picture.planes[i];
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint8_t* row = from.buffer.data() + std::size_t{from.stride_bytes} * y;
            for (std::uint32_t x = 0; x < samples_per_row; ++x) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                bytes[std::size_t{samples_per_row} * y + x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v >> 2, 255));
            }
        }
        out->planes[i] = FramePlane{ffmpeg_util::PooledBuffer(std::move(bytes), {}), samples_per_row};
    }
    return out;
}

}  // namespace

PixelSize Tex::size() const {
    if (!texture) return {};
    return {texture.desc().size.width, texture.desc().size.height};
}

Result<void> build_yuv_pipeline(State& s) {
    Input& in = s.input;
    if (!in.yuv_layout) {
        const gpu::BindGroupLayoutEntry entries[] = {
            {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
            {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 5, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        };
        auto layout = s.device->create_bind_group_layout({.label = "yuv-bgl", .entries = entries});
        if (!layout) return std::unexpected(layout.error());
        in.yuv_layout = std::move(*layout);
        auto pipeline = conversion_pipeline(s, in.yuv_layout, shaders::yuv(), "yuv", "yuv-pipeline", "fs_main");
        if (!pipeline) return std::unexpected(pipeline.error());
        in.yuv_pipeline = std::move(*pipeline);
        const gpu::BindGroupLayoutEntry planar[] = {
            {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
            {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 5, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 6, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        };
        auto planar_layout = s.device->create_bind_group_layout({.label = "yuv-planar-bgl", .entries = planar});
        if (!planar_layout) return std::unexpected(planar_layout.error());
        in.planar_layout = std::move(*planar_layout);
        auto eight = conversion_pipeline(s, in.planar_layout, shaders::yuv(), "yuv-planar", "yuv-planar-pipeline", "fs_planar");
        auto ten = conversion_pipeline(s, in.planar_layout, shaders::yuv(), "yuv-planar", "yuv-planar-ten-pipeline", "fs_planar_ten");
        if (!eight) return std::unexpected(eight.error());
        if (!ten) return std::unexpected(ten.error());
        in.planar_pipeline = std::move(*eight);
        in.planar_ten_pipeline = std::move(*ten);
    }
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = &in.luma.view}, {.binding = 1, .view = &in.chroma.view}, {.binding = 2, .sampler = &s.passes.sampler},
        {.binding = 3, .buffer = &s.colour.block}, {.binding = 4, .buffer = &s.colour.rotation}, {.binding = 5, .buffer = &s.colour.crop},
    };
    auto group = s.device->create_bind_group({.label = "yuv-bg", .layout = &in.yuv_layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    in.yuv_group = std::move(*group);
    return {};
}

Result<void> build_passthrough(State& s) {
    Input& in = s.input;
    if (!in.passthrough_layout) {
        const gpu::BindGroupLayoutEntry entries[] = {
            {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
            {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
            {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 3, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
            {.binding = 4, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        };
        auto layout = s.device->create_bind_group_layout({.label = "rgba-passthrough-bgl", .entries = entries});
        if (!layout) return std::unexpected(layout.error());
        in.passthrough_layout = std::move(*layout);
        auto pipeline = conversion_pipeline(s, in.passthrough_layout, shaders::rgba_passthrough(), "rgba-passthrough",
                                            "rgba-passthrough-pipeline", "fs_main");
        if (!pipeline) return std::unexpected(pipeline.error());
        in.passthrough_pipeline = std::move(*pipeline);
    }
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = &in.rgba.view}, {.binding = 1, .sampler = &s.passes.sampler},
        {.binding = 2, .buffer = &s.colour.rotation}, {.binding = 3, .buffer = &s.colour.crop}, {.binding = 4, .buffer = &s.colour.block},
    };
    auto group = s.device->create_bind_group({.label = "rgba-passthrough-bg", .layout = &in.passthrough_layout, .entries = entries});
    if (!group) return std::unexpected(group.error());
    in.passthrough_group = std::move(*group);
    return {};
}

Result<void> ensure_yuv_planes(State& s, PixelSize size, bool high_bit_depth) {
    Input& in = s.input;
    const PixelSize luma{raised(size.width), raised(size.height)};
    const PixelSize chroma{size.width < 3 ? 1u : size.width / 2, size.height < 3 ? 1u : size.height / 2};
    if (in.luma && in.luma.size() == luma && in.high_bit_depth == high_bit_depth) {
        in.source_size = size;
        return {};
    }
    in.source_size = size;
    const bool depth_changed = in.high_bit_depth != high_bit_depth;
    in.high_bit_depth = high_bit_depth;
    if (depth_changed) write_colour_conversion_block(s);
    auto y = make_texture(*s.device, {.label = "pipeline-y", .size = {luma.width, luma.height, 1},
                                      .format = high_bit_depth ? gpu::Format::R16Unorm : gpu::Format::R8Unorm,
                                      .usage = TextureUsage::CopyDst | TextureUsage::Sampled});
    if (!y) return std::unexpected(y.error());
    auto uv = make_texture(*s.device, {.label = "pipeline-uv", .size = {chroma.width, chroma.height, 1},
                                       .format = high_bit_depth ? gpu::Format::Rg16Unorm : gpu::Format::Rg8Unorm,
                                       .usage = TextureUsage::CopyDst | TextureUsage::Sampled});
    if (!uv) return std::unexpected(uv.error());
    in.luma = std::move(*y);
    in.chroma = std::move(*uv);
    if (auto ok = build_yuv_pipeline(s); !ok) return ok;
    in.plane_u = {}, in.plane_v = {};  // their group named the old luma
    ++s.view.uniform_generation;
    write_view_framing_uniforms(s);
    return {};
}

Result<void> ensure_rgba_input(State& s, PixelSize size) {
    Input& in = s.input;
    in.source_size = size;
    if (in.rgba && in.rgba.size() == size) return {};
    auto tex = make_texture(*s.device, {.label = "pipeline-rgba-in", .size = {size.width, size.height, 1},
                                        .format = gpu::Format::Rgba8Unorm, .usage = TextureUsage::CopyDst | TextureUsage::Sampled});
    if (!tex) return std::unexpected(tex.error());
    in.rgba = std::move(*tex);
    in.rgba_identity = 0;
    if (auto ok = build_passthrough(s); !ok) return ok;
    ++s.view.uniform_generation;
    write_view_framing_uniforms(s);
    return {};
}

void release_finished_uploads(State& s, bool wait) {
    auto& uploads = s.input.uploads_in_flight;
    if (wait && !uploads.empty()) (void)s.queue.queue().wait(uploads.back().index, kSettleUploads);
    const gpu::SubmissionIndex done = s.queue.queue().completed();
    while (!uploads.empty() && uploads.front().index <= done) uploads.pop_front();
}

Result<void> upload_picture(State& s, PictureRef picture) {
    release_finished_uploads(s, false);
    if (!picture || !picture->has_planes()) return {};
    if (picture->layout == PlaneLayout::ChromaInterleaved && picture->bit_depth > 8)
        return fail(ErrorKind::Unsupported, fmt::format("a {}-bit picture with interleaved chroma is not uploaded", picture->bit_depth));
    if (picture->bit_depth > 8 && !s.device->features().sixteen_bit_norm_formats) {
        if (!s.input.warned_no_sixteen_bit) {
            NUVRA_LOG_WARN(kLogTarget, "the GPU has no 16-bit textures: ten-bit pictures are shown with 8 bits");
            s.input.warned_no_sixteen_bit = true;
        }
        picture = to_eight_bit(*picture);
    }
    const DecodedFrame& p = *picture;
    const bool high = p.bit_depth > 8;
    if (auto ready = ensure_yuv_planes(s, {p.width, p.height}, high); !ready) return ready;
    Input& in = s.input;
    if (p.colour != s.colour.source) {
        s.colour.source = p.colour;
        write_colour_conversion_block(s);
    }
    auto encoder = s.device->create_command_encoder({.label = "pipeline-upload"});
    if (!encoder) return std::unexpected(encoder.error());
    const PixelSize luma{p.width, p.height};
    const PixelSize chroma{p.chroma_width(), p.chroma_height()};
    in.is_planar = p.layout == PlaneLayout::Planar;
    copy_plane(s, *encoder, p.planes[0], in.luma.texture, luma);
    if (!in.is_planar) {
        copy_plane(s, *encoder, p.planes[1], in.chroma.texture, {std::min(chroma.width, in.chroma.size().width),
                                                                 std::min(chroma.height, in.chroma.size().height)});
    } else {
        const gpu::Format format = high ? gpu::Format::R16Unorm : gpu::Format::R8Unorm;
        const bool planes_new = !in.plane_u || in.plane_u.size() != chroma || in.plane_u.texture.desc().format != format;
        if (auto ready = ensure_plane(s, in.plane_u, "pipeline-u", chroma, format); !ready) return ready;
        if (auto ready = ensure_plane(s, in.plane_v, "pipeline-v", chroma, format); !ready) return ready;
        if (planes_new || !in.planar_group)
            if (auto built = build_planar_group(s); !built) return built;
        copy_plane(s, *encoder, p.planes[1], in.plane_u.texture, chroma);
        copy_plane(s, *encoder, p.planes[2], in.plane_v.texture, chroma);
    }
    auto commands = encoder->finish();
    if (!commands) return std::unexpected(commands.error());
    const gpu::SubmissionIndex index = s.queue.submit(std::move(*commands));
    in.uploads_in_flight.push_back({index, std::move(picture)});
    in.rgba_input = false;
    in.has_picture = true;
    ++in.picture_serial;
    return {};
}

Result<void> upload_rgba_picture(State& s, const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0) return {};
    const std::uint32_t stride = picture.stride_bytes ? picture.stride_bytes : picture.width * 4;
    if (stride < picture.width * 4 || picture.rgba.size() < std::size_t{stride} * (picture.height - 1) + picture.width * 4)
        return fail(ErrorKind::InvalidInput, fmt::format("RGBA picture {}x{} with {} bytes of {} per row: too few, not shown",
                                                         picture.width, picture.height, picture.rgba.size(), stride));
    if (auto ready = ensure_rgba_input(s, {picture.width, picture.height}); !ready) return ready;
    Input& in = s.input;
    if (picture.colour != s.colour.override_description) {
        s.colour.override_description = picture.colour;
        write_colour_conversion_block(s);
    }
    if (!in.rgba_input || picture.identity == 0 || picture.identity != in.rgba_identity) {
        s.queue.write_texture({.texture = &in.rgba.texture}, std::as_bytes(picture.rgba),
                              {.bytes_per_row = stride, .rows_per_image = picture.height}, {picture.width, picture.height, 1});
        in.rgba_identity = picture.identity;
        ++in.picture_serial;
    }
    in.rgba_input = true;
    in.has_picture = true;
    return {};
}

std::shared_ptr<ffmpeg_util::FramePool> make_upload_pool(gpu::Device& device) {
    return ffmpeg_util::FramePool::create([device = std::make_shared<gpu::Device>(device.share())](std::size_t n_bytes)
                                              -> std::unique_ptr<ffmpeg_util::PlaneMemory> {
        auto buffer = device->create_buffer({.label = "decoded-plane", .size = n_bytes,
                                             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc});
        if (!buffer) return nullptr;
        return std::make_unique<GpuPlaneMemory>(std::move(*buffer));
    });
}

PixelSize warp_grid_size(PixelSize depth) {
    const double longer = std::max({depth.width, depth.height, 1u});
    const double scale = std::min(1.0, 2048.0 / longer);
    auto side = [&](std::uint32_t v) { return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * scale)), 64, 2048); };
    return {side(depth.width), side(depth.height)};
}

Result<GridMesh> build_warp_grid(gpu::Device& device, std::uint32_t columns, std::uint32_t rows) {
    columns = std::max(columns, 1u), rows = std::max(rows, 1u);
    std::vector<float> vertices;
    vertices.reserve(std::size_t{columns + 1} * (rows + 1) * 2);
    for (std::uint32_t j = 0; j <= rows; ++j)
        for (std::uint32_t i = 0; i <= columns; ++i) {
            vertices.push_back(static_cast<float>(i) / columns);
            vertices.push_back(static_cast<float>(j) / rows);
        }
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t{6} * columns * rows);
    for (std::uint32_t j = 0; j < rows; ++j)
        for (std::uint32_t i = 0; i < columns; ++i) {
            const std::uint32_t a = j * (columns + 1) + i, b = a + columns + 1;
            indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    auto vertex = device.create_buffer({.label = "grid-vertex", .size = vertices.size() * sizeof(float),
                                        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::MapWrite});
    auto index = device.create_buffer({.label = "grid-index", .size = indices.size() * sizeof(std::uint32_t),
                                       .usage = gpu::BufferUsage::Index | gpu::BufferUsage::MapWrite});
    if (!vertex) return std::unexpected(vertex.error());
    if (!index) return std::unexpected(index.error());
    std::memcpy(vertex->mapped().data(), vertices.data(), vertices.size() * sizeof(float));
    std::memcpy(index->mapped().data(), indices.data(), indices.size() * sizeof(std::uint32_t));
    return GridMesh{std::move(*vertex), std::move(*index), columns, rows, static_cast<std::uint32_t>(indices.size())};
}

}  // namespace nuvra::video::pipeline::internal
