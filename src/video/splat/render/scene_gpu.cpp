// One installed scene's GPU resources, and its upload a few milliseconds per frame.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "logging/logging.h"
#include "video/splat/render/render.h"

namespace nuvra::video::splat::render {
namespace {

constexpr const char* kTarget = "nuvra::app::render_loop";
constexpr std::uint32_t kLargestSide = 16'384;
constexpr std::uint64_t kBinsBytes = 4'194'304, kBlockSumsBytes = 16'384, kDrawArgsBytes = 976, kSlicingBytes = 224;

using gpu::BufferUsage;
using gpu::TextureUsage;

std::uint64_t round_up(std::uint64_t n, std::uint64_t a) { return (n + a - 1) / a * a; }
std::uint32_t saturated(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t harmonic_texels(unsigned degree) { return degree == 0 ? 0 : (3u * (degree + 1) * (degree + 1) + 7) / 8; }

// The highest degree, from `degree` down, whose bands the card's textures hold for `count` splats.
unsigned fitting_degree(unsigned degree, std::uint64_t count, std::uint32_t largest_side) {
    const std::uint64_t texels = std::uint64_t{largest_side} * std::min(largest_side, kLargestSide);
    unsigned fit = degree;
    while (fit > 0 && std::uint64_t{harmonic_texels(fit)} * count > texels) --fit;
    return fit;
}

Result<gpu::Buffer> buffer(gpu::Device& device, std::string_view label, std::uint64_t size, BufferUsage usage) {
    return device.create_buffer({.label = label, .size = size, .usage = usage});
}

struct Made {
    Result<void> status;
    template <class T>
    bool take(Result<T> result, T& slot) {
        if (!status) return false;
        if (!result) {
            status = std::unexpected(result.error());
            return false;
        }
        slot = std::move(*result);
        return true;
    }
};

Result<void> make_textures(gpu::Device& device, SplatSceneGpu& s, std::uint64_t records, std::uint64_t halves) {
    const std::uint64_t cloud_rows = std::max<std::uint64_t>(1, (32 * records + 16ull * s.width - 1) / (16ull * s.width));
    const std::uint64_t harmonic_rows =
        std::max<std::uint64_t>(1, (std::max<std::uint64_t>(16, 2 * halves) + 16ull * s.width - 1) / (16ull * s.width));
    Made made;
    made.take(device.create_texture({.label = "splat-cloud", .size = {s.width, saturated(cloud_rows), 1},
                                     .format = gpu::Format::Rgba32Uint, .usage = TextureUsage::CopyDst | TextureUsage::Sampled}),
              s.cloud);
    made.take(device.create_texture({.label = "splat-harmonics", .size = {s.width, saturated(harmonic_rows), 1},
                                     .format = gpu::Format::Rgba32Uint, .usage = TextureUsage::CopyDst | TextureUsage::Sampled}),
              s.harmonics);
    if (!made.status) return made.status;
    made.take(s.cloud.create_view(), s.cloud_view);
    made.take(s.harmonics.create_view(), s.harmonics_view);
    return made.status;
}

Result<void> make_buffers(gpu::Device& device, SplatSceneGpu& s, std::uint64_t blocks, std::uint32_t alignment) {
    const std::uint64_t per_splat = 4ull * std::max<std::uint32_t>(s.total, 1);
    const auto work = BufferUsage::Storage | BufferUsage::CopySrc;
    s.slot_stride = static_cast<std::uint32_t>(round_up(kSplatViewUniformBytes, alignment));
    Made made;
    made.take(buffer(device, "splat-keys", per_splat, work), s.keys);
    made.take(buffer(device, "splat-order", per_splat, work), s.order);
    made.take(buffer(device, "splat-colors-left", per_splat, work), s.colours_left);
    made.take(buffer(device, "splat-colors-right", per_splat, work), s.colours_right);
    made.take(buffer(device, "splat-bins", kBinsBytes, BufferUsage::Storage | BufferUsage::CopyDst), s.bins);
    made.take(buffer(device, "splat-block-sums", kBlockSumsBytes, BufferUsage::Storage), s.block_sums);
    made.take(buffer(device, "splat-depth-range", 8, BufferUsage::Storage | BufferUsage::CopySrc), s.depth_range);
    made.take(buffer(device, "splat-block-bounds", 32 * std::max<std::uint64_t>(blocks, 1), BufferUsage::Storage | BufferUsage::CopyDst),
              s.block_bounds);
    made.take(buffer(device, "splat-draw-args", kDrawArgsBytes,
                     BufferUsage::Indirect | BufferUsage::Storage | BufferUsage::CopySrc | BufferUsage::CopyDst),
              s.draw_args);
    made.take(buffer(device, "splat-slicing", kSlicingBytes, BufferUsage::Uniform | BufferUsage::CopyDst), s.slicing);
    made.take(buffer(device, "splat-sort-params", 16, BufferUsage::Uniform | BufferUsage::CopyDst), s.sort_params);
    made.take(buffer(device, "splat-uniforms", std::uint64_t{s.slot_stride} * (96ull * s.regions_per_slice + 3),
                     BufferUsage::Uniform | BufferUsage::CopyDst),
              s.uniforms);
    return made.status;
}

void write_initial_contents(const GatedQueue& queue, SplatSceneGpu& s, std::span<const SplatBlockBox> boxes) {
    if (boxes.empty()) {
        const std::array<std::byte, 32> zeros{};
        queue.write_buffer(s.block_bounds, 0, zeros);
    } else {
        queue.write_buffer(s.block_bounds, 0, std::as_bytes(boxes));
    }
    std::array<std::uint32_t, kDrawArgsBytes / 4> args{};
    args[0] = 4;
    queue.write_buffer(s.draw_args, 0, std::as_bytes(std::span(args)));
    const std::array<std::byte, kSlicingBytes> slicing{};
    queue.write_buffer(s.slicing, 0, slicing);
    const std::array<std::uint32_t, 4> params{0, kSortBins, s.row_width, 0};
    queue.write_buffer(s.sort_params, 0, std::as_bytes(std::span(params)));
}

Result<void> make_bind_groups(gpu::Device& device, const SplatRenderer& r, SplatSceneGpu& s) {
    const gpu::BindGroupEntry preprocess[] = {
        {.binding = 0, .buffer = &s.uniforms, .size = kSplatViewUniformBytes}, {.binding = 1, .view = &s.cloud_view},
        {.binding = 2, .buffer = &s.keys}, {.binding = 3, .buffer = &s.depth_range}, {.binding = 4, .view = &s.harmonics_view},
        {.binding = 5, .buffer = &s.colours_left}, {.binding = 6, .buffer = &s.block_bounds},
        {.binding = 7, .buffer = &s.colours_right}};
    const gpu::BindGroupEntry sort[] = {
        {.binding = 0, .buffer = &s.sort_params}, {.binding = 1, .buffer = &s.keys}, {.binding = 2, .buffer = &s.bins},
        {.binding = 3, .buffer = &s.order}, {.binding = 4, .buffer = &s.block_sums}, {.binding = 5, .buffer = &s.draw_args},
        {.binding = 6, .buffer = &s.slicing}, {.binding = 7, .buffer = &s.depth_range}};
    const gpu::BindGroupEntry raster[] = {
        {.binding = 0, .buffer = &s.uniforms, .size = kSplatViewUniformBytes}, {.binding = 1, .view = &s.cloud_view},
        {.binding = 2, .buffer = &s.order}, {.binding = 3, .buffer = &s.colours_left}, {.binding = 4, .buffer = &s.draw_args},
        {.binding = 5, .buffer = &s.colours_right}};
    Made made;
    made.take(device.create_bind_group({.label = "splat-preprocess-bind", .layout = &r.preprocess_layout, .entries = preprocess}),
              s.preprocess_bind);
    made.take(device.create_bind_group({.label = "splat-sort-bind", .layout = &r.sort_layout, .entries = sort}), s.sort_bind);
    made.take(device.create_bind_group({.label = "splat-raster-bind", .layout = &r.raster_layout, .entries = raster}), s.raster_bind);
    return made.status;
}

}  // namespace

Result<std::shared_ptr<SplatSceneGpu>> create_splat_scene_gpu(gpu::Device& device, const GatedQueue& queue,
                                                              const SplatRenderer& renderer, const SplatUpload& upload) {
    auto scene = std::make_shared<SplatSceneGpu>();
    SplatSceneGpu& s = *scene;
    const std::uint32_t largest_side = std::max(device.limits().max_texture_dimension_2d, 1u);
    s.width = std::min(largest_side, kLargestSide);
    s.chunk = 4 * s.width;
    s.row_width = std::max(device.limits().max_compute_workgroups_per_dimension[0], 1u);
    s.total = upload.draw_count;
    s.filter_mode = upload.filter_mode;
    s.filter_value = upload.filter_value;
    const std::uint64_t records = upload.records ? upload.records->size() : 0;
    const unsigned fit = fitting_degree(upload.harmonics_degree, records, largest_side);
    s.harmonics_degree = upload.harmonics_degree;
    if (fit < upload.harmonics_degree) {
        NUVRA_LOG_WARN(kTarget, "splat: harmonics were packed at degree {} but this GPU holds only {}; rendering flat",
                       upload.harmonics_degree, fit);
        s.harmonics_degree = 0;
    }
    const std::uint64_t halves = s.harmonics_degree > 0 && upload.harmonics ? upload.harmonics->size() : 0;
    if (auto made = make_textures(device, s, records, halves); !made) return std::unexpected(made.error());
    const std::uint64_t blocks = (std::uint64_t{s.total} + kSplatBlockSize - 1) / kSplatBlockSize;
    if (auto made = make_buffers(device, s, std::max<std::uint64_t>(blocks, upload.block_boxes.size()), renderer.uniform_alignment);
        !made)
        return std::unexpected(made.error());
    write_initial_contents(queue, s, upload.block_boxes);
    if (auto made = make_bind_groups(device, renderer, s); !made) return std::unexpected(made.error());
    return scene;
}

void write_splat_texture_rows(const GatedQueue& queue, const gpu::Texture& texture, std::span<const std::byte> bytes,
                              std::uint32_t width, std::uint32_t texels_per_splat, std::uint32_t first, std::uint32_t end) {
    const std::uint64_t c = texels_per_splat;
    const std::uint64_t from = c * first * 16, to = std::min<std::uint64_t>(bytes.size(), c * end * 16);
    if (from >= to) return;
    const std::uint64_t row = c * first / width;
    const std::uint64_t row_bytes = 16ull * width;
    const std::uint64_t whole = (to - from) / row_bytes;
    if (whole >= 1)
        queue.write_texture({.texture = &texture, .origin = {0, saturated(row), 0}}, bytes.subspan(from, whole * row_bytes),
                            {.bytes_per_row = saturated(row_bytes), .rows_per_image = saturated(whole)},
                            {width, saturated(whole), 1});
    const std::uint64_t rest = to - from - whole * row_bytes;
    if (rest == 0) return;
    std::vector<std::byte> padded(row_bytes);
    std::memcpy(padded.data(), bytes.data() + from + whole * row_bytes, rest);
    queue.write_texture({.texture = &texture, .origin = {0, saturated(row + whole), 0}}, padded,
                        {.bytes_per_row = saturated(row_bytes), .rows_per_image = 1}, {width, 1, 1});
}

bool upload_splat_rows(SplatSceneGpu& s, const GatedQueue& queue, const SplatUpload& upload, std::chrono::nanoseconds budget) {
    if (s.ready >= s.total || !upload.records) return false;
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t before = s.ready;
    const auto records = std::as_bytes(std::span(*upload.records));
    const std::span<const std::byte> bands =
        s.harmonics_degree > 0 && upload.harmonics ? std::as_bytes(std::span(*upload.harmonics)) : std::span<const std::byte>{};
    while (s.ready < s.total) {
        const std::uint32_t end = saturated(std::min<std::uint64_t>(std::uint64_t{s.ready} + s.chunk, s.total));
        write_splat_texture_rows(queue, s.cloud, records, s.width, 2, s.ready, end);
        if (!bands.empty()) write_splat_texture_rows(queue, s.harmonics, bands, s.width, harmonic_texels(s.harmonics_degree), s.ready, end);
        s.ready = end;
        if (std::chrono::steady_clock::now() - started > budget) break;
    }
    const std::array<std::uint32_t, 4> params{s.ready, kSortBins, s.row_width, 0};
    queue.write_buffer(s.sort_params, 0, std::as_bytes(std::span(params)));
    return s.ready > before;
}

}  // namespace nuvra::video::splat::render
