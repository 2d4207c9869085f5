// src/video/splat/render/render.h: drawing Gaussian-splat scenes in stereo on the graphics card.
// The SplatRenderer holds the device-wide objects (layouts, the preprocess, sort, raster and
// resolve pipelines); a SplatSceneGpu holds one installed scene's textures, buffers and bind
// groups, filled a few milliseconds at a time; the frame passes cull, shade and counting-sort the
// splats once per frame for both eyes, then draw each eye into an accumulator and resolve it onto
// the eye's target in linear light. Depends on gpu, gpu/queue_gate and video/splat. The thread
// that records a scene's frames owns its SplatSceneGpu and the renderer; GPU failures surface in
// the caller's error scopes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/pass_timer.h"
#include "gpu/queue_gate/queue_gate.h"
#include "video/splat/camera/camera.h"
#include "video/splat/chunks/chunks.h"
#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat::render {

using gpu::queue_gate::GatedQueue;

// The two accumulator formats, indexed by the raster pipeline variant.
inline constexpr std::array<gpu::Format, 2> kAccumulatorFormats{gpu::Format::Rgba8Unorm, gpu::Format::Rgba16Float};
inline constexpr std::uint32_t kSortBins = 1'048'576;

// One drawing path's accumulator and the resolve bind group that samples it.
struct SplatAccumulator {
    std::uint32_t width = 0, height = 0;  // as requested (0 made as 1)
    gpu::BindGroup resolve_bind;          // "splat-resolve-bind"
    gpu::Texture texture;                 // "splat-accumulator"
    gpu::TextureView view;
    gpu::Format format = gpu::Format::Undefined;
};

// The device-wide splat objects for one output colour format.
struct SplatRenderer {
    gpu::Format output_format = gpu::Format::Rgba16Float;
    std::optional<SplatAccumulator> accumulator;  // taken by the desktop path for a frame
    gpu::BindGroupLayout preprocess_layout, sort_layout, raster_layout, resolve_layout;
    gpu::ComputePipeline reset_range, depth_range, preprocess, shade;
    gpu::ComputePipeline histogram, scan_blocks, scan_sums, scan_offsets, draw_args, slice_args, scatter;
    std::array<gpu::RenderPipeline, 2> raster_pipelines;  // by kAccumulatorFormats index
    gpu::RenderPipeline resolve_pipeline;
    gpu::Sampler resolve_sampler;
    gpu::Buffer resolve_params;  // "splat-resolve-params": one 32-byte slot per eye
    std::uint64_t resolve_params_stride = 32;
    std::uint32_t uniform_alignment = 256;
    float key_scale_coarse = 255.0f, key_scale_fine = 4095.0f;
};

// Builds every object of the renderer; errors name the object that could not be made.
Result<SplatRenderer> create_splat_renderer(gpu::Device& device, gpu::Format output_format);

// What an installed scene hands to the GPU: the packed records (two texels each) in draw order,
// the half-float harmonics in the same order, the spatial blocks' boxes, and the scene's facts.
struct SplatUpload {
    std::shared_ptr<const std::vector<chunks::GpuSplat>> records;
    std::shared_ptr<const std::vector<std::uint16_t>> harmonics;  // empty at degree 0
    std::span<const SplatBlockBox> block_boxes;
    std::uint32_t draw_count = 0;
    std::uint8_t harmonics_degree = 0;
    std::uint8_t filter_mode = 0;  // 0 classic, 1 antialiased, 2 antialiased with mip dilation
    float filter_value = 0;
};

// One installed scene on the card. Made and uploaded on the render thread; shared by reference
// with whoever draws it once its upload is complete.
struct SplatSceneGpu {
    gpu::Texture cloud, harmonics;                // "splat-cloud", "splat-harmonics" (Rgba32Uint)
    gpu::TextureView cloud_view, harmonics_view;
    gpu::Buffer keys, order, colours_left, colours_right, bins, block_sums, depth_range, block_bounds, draw_args, slicing,
        sort_params, uniforms;
    gpu::BindGroup preprocess_bind, sort_bind, raster_bind;
    std::atomic<std::uint64_t> compute_passes{0};
    std::uint32_t ready = 0;        // splats uploaded, ready to draw
    std::uint32_t total = 0;
    std::uint32_t chunk = 0;        // splats per upload write: 4 x width
    std::uint32_t width = 1;        // texels per texture row
    std::uint32_t row_width = 1;    // the device's workgroups per dimension
    std::uint32_t slot_stride = 512;
    std::uint32_t regions_per_slice = 0;
    float filter_value = 0;
    std::uint8_t filter_mode = 0;
    std::uint8_t harmonics_degree = 0;  // the degree drawn (0: the card could not hold the bands)

    bool is_uploaded() const { return ready >= total; }
    SplatSceneFacts facts() const {
        return {.drawn_count = ready, .harmonics_degree = harmonics_degree, .row_width = row_width,
                .filter_mode = filter_mode, .filter_value = filter_value};
    }
};

// The scene's resources, empty; harmonics the card's textures cannot hold at `upload`'s degree
// are dropped (drawn flat, with a warning). Errors name the object that could not be made.
Result<std::shared_ptr<SplatSceneGpu>> create_splat_scene_gpu(gpu::Device& device, const GatedQueue& queue,
                                                              const SplatRenderer& renderer, const SplatUpload& upload);
// One upload step: whole chunks of rows until more than `budget` has passed; writes the sort
// parameters with the new ready count. True when at least one splat was uploaded.
bool upload_splat_rows(SplatSceneGpu& scene, const GatedQueue& queue, const SplatUpload& upload,
                       std::chrono::nanoseconds budget = std::chrono::milliseconds(8));
// Writes splats [first, end) of `bytes` (c texels of 16 bytes per splat) into a texture `width`
// texels wide, whole rows at once and a zero-padded last row. Rows past the u32 range saturate.
void write_splat_texture_rows(const GatedQueue& queue, const gpu::Texture& texture, std::span<const std::byte> bytes,
                              std::uint32_t width, std::uint32_t texels_per_splat, std::uint32_t first, std::uint32_t end);

// ---- Passes ---------------------------------------------------------------------------------------

struct SplatTarget {
    gpu::Color clear{0, 0, 0, 1};
    gpu::StoreOp store = gpu::StoreOp::Store;
    const gpu::TextureView* view = nullptr;
    std::uint32_t width = 0, height = 0;  // the area drawn: the viewport from the top-left corner
};

struct ScissorRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Writes one view's block into its slot of the scene's uniform buffer; returns the slot's byte
// offset, the dynamic offset of that view's compute and raster passes.
std::uint32_t write_splat_view_uniforms(const GatedQueue& queue, const SplatSceneGpu& scene, const SplatView& view,
                                        std::uint32_t width, std::uint32_t height, float key_scale, std::uint8_t probe,
                                        const SplatRegion& region = {});
// Culling, keys and colours for the view at `view_offset`, then the counting sort ending in the
// indirect draw arguments.
void encode_splat_compute_pass(const SplatRenderer& renderer, gpu::CommandEncoder& encoder, SplatSceneGpu& scene,
                               std::uint32_t view_offset, std::optional<gpu::PassTimestampWrites> timestamps = {});
// The sorted splats of the last compute pass drawn for the view at `view_offset` into `target`,
// with the raster pipeline of `variant` (the index of the target's format in kAccumulatorFormats).
void encode_splat_raster_pass(const SplatRenderer& renderer, gpu::CommandEncoder& encoder, const SplatSceneGpu& scene,
                              std::uint32_t view_offset, std::size_t variant, const SplatTarget& target,
                              std::optional<ScissorRect> scissor = {}, std::optional<gpu::PassTimestampWrites> timestamps = {});
// Keeps the accumulator while its size and format are unchanged, else makes it anew.
Result<void> ensure_splat_accumulator(std::optional<SplatAccumulator>& slot, gpu::Device& device, const SplatRenderer& renderer,
                                      gpu::Format format, std::uint32_t width, std::uint32_t height);
// The accumulator composited onto `target` with eye `eye`'s resolve parameters.
void encode_splat_resolve_pass(const SplatRenderer& renderer, gpu::CommandEncoder& encoder, const SplatAccumulator& accumulator,
                               std::uint32_t eye, const SplatTarget& target, std::optional<ScissorRect> scissor = {},
                               std::optional<gpu::PassTimestampWrites> timestamps = {});

// ---- A stereo frame ---------------------------------------------------------------------------

// The targets of one stereo frame: per eye the output and its full size, the share of it drawn.
struct SplatTargets {
    std::array<SplatTarget, 2> eyes;
    float render_scale = 1.0f;
    std::optional<ScissorRect> piece_rect;  // full-size pixels the frame's drawing is limited to
};

struct SplatFrameSetup {
    std::array<std::uint32_t, 2> full_width{}, full_height{};
    std::array<std::uint32_t, 2> scaled_width{}, scaled_height{};
    std::array<std::uint32_t, 2> view_offset{};
    std::uint64_t compute_passes = 0;
    bool is_lens_on = false;
};

// The eyes sized by the render scale (never enlarged, at least 1), their resolve parameters
// (scale and colour gains of the camera's exposure and temperature), the view slots of the
// shared centre view (with both eye positions as reference points) and of each eye, then the
// frame's compute pass.
SplatFrameSetup prepare_splat_frame(SplatRenderer& renderer, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                                    SplatSceneGpu& scene, const StereoCamera& camera, const SplatTargets& targets,
                                    gpu::GpuPassTimer* timer = nullptr);
// Per eye: the accumulator at the eye's full size, the raster pass into its scaled share and the
// resolve pass onto the eye's target.
Result<void> encode_splat_lens_passes(SplatRenderer& renderer, gpu::Device& device, gpu::CommandEncoder& encoder,
                                      const SplatSceneGpu& scene, const SplatTargets& targets, const SplatFrameSetup& setup,
                                      gpu::GpuPassTimer* timer = nullptr);

// The scaled extent of `extent`: round(extent x scale) saturated, 1 when that is 0, and never
// more than max(extent, 1).
std::uint32_t scaled_extent(std::uint32_t extent, float scale);

}  // namespace nuvra::video::splat::render
