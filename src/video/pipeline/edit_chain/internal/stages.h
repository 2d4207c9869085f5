// The edit chain's stages, one file each, as the driver calls them. Private to the edit chain.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "gpu/stored_shader.h"
#include "video/pipeline/edit_chain/internal/state.h"

namespace nuvra::video::pipeline::edit_chain::internal {

// ---- Shared builders and small helpers (builders.cpp) ----

struct RenderPipelineSpec {
    std::string_view label;
    const gpu::ShaderModule* module = nullptr;
    std::string_view vertex_entry = "vs_main", fragment_entry = "fs_main";
    std::span<const gpu::BindGroupLayout* const> layouts;
    std::span<const gpu::VertexBufferLayout> vertex_buffers;
    std::span<const gpu::ColorTargetState> targets;
    gpu::PrimitiveTopology topology = gpu::PrimitiveTopology::TriangleList;
    std::optional<gpu::DepthStencilState> depth;
};
// A pipeline layout "{label}-layout" and the pipeline "{label}-pipeline".
Result<gpu::RenderPipeline> build_render_pipeline(gpu::Device& device, const RenderPipelineSpec& spec);
// The module "{label}" of `shader`, then vs_main / fs_main with one target of `format`.
Result<gpu::RenderPipeline> build_fullscreen_pipeline(gpu::Device& device, std::string_view label, const gpu::StoredShader& shader,
                                                      const gpu::BindGroupLayout& layout, gpu::Format format);
// The layout "{label}-layout" with the one group, the pipeline "{label}".
Result<gpu::ComputePipeline> build_compute_pipeline(gpu::Device& device, std::string_view label, const gpu::ShaderModule& module,
                                                    std::string_view entry, const gpu::BindGroupLayout& layout);
// "edit-develop-tools" or "edit-develop-rest" over the develop, curve, mask and weights layouts.
Result<gpu::RenderPipeline> build_develop_pipeline(gpu::Device& device, std::span<const gpu::BindGroupLayout* const, 4> layouts,
                                                   bool tools);
// "flat-depth-bgl", "flat-depth-sampler" and the 1 x 1 "flat-depth-blank".
Result<std::pair<gpu::BindGroupLayout, FlatDepthShared>> build_flat_depth(gpu::Device& device);

Result<gpu::ShaderModule> shader_module(gpu::Device& device, std::string_view label, const gpu::StoredShader& shader);
Result<Tex> make_tex(gpu::Device& device, const gpu::TextureDesc& desc, const gpu::TextureViewDesc& view = {});
// A buffer whose first bytes are written through the chain's queue (zero otherwise).
Result<gpu::Buffer> make_buffer(ChainState& s, std::string_view label, std::uint64_t size, gpu::BufferUsage usage,
                                std::span<const std::byte> contents = {});
void write(ChainState& s, const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes);
template <class T>
void write_value(ChainState& s, const gpu::Buffer& buffer, std::uint64_t offset, const T& value) {
    write(s, buffer, offset, std::as_bytes(std::span(&value, 1)));
}
std::optional<gpu::PassTimestampWrites> timed(gpu::GpuPassTimer* timer, std::string_view label);
std::uint32_t groups_of(std::uint32_t size, std::uint32_t group);
// A single full-screen triangle into `target` (cleared to opaque black unless `load`).
void draw_fullscreen(gpu::CommandEncoder& encoder, std::string_view label, const gpu::TextureView& target,
                     const gpu::RenderPipeline& pipeline, std::span<const gpu::BindGroup* const> groups,
                     gpu::GpuPassTimer* timer = nullptr, std::string_view timing = {}, bool load = false);

// ---- Construction (construction.cpp) and the develop tools (develop_tools.cpp) ----

Result<std::unique_ptr<ChainState>> build_chain_state(gpu::Device& device, const GatedQueue& queue);

Result<void> start_develop_tools(ChainState& s);
// The tools, built on their thread or in place; joins the thread the first time.
Result<std::shared_ptr<DevelopTools>> wait_develop_tools(ChainState& s);
Result<WeightsArray> make_weights_array(ChainState& s, std::uint32_t width, std::uint32_t height, std::uint32_t layers);
// Keeps `weights` for the draws and records their layers; nothing while size, layers and key stay.
Result<void> record_mask_weights(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, WeightsArray& weights,
                                 std::uint32_t width, std::uint32_t height, std::uint64_t key,
                                 std::span<const MaskWeightsDraw> draws);
struct DevelopBinding {
    const gpu::RenderPipeline* pipeline = nullptr;
    const gpu::BindGroup* develop = nullptr;
    const gpu::BindGroup* curve = nullptr;
    const gpu::BindGroup* mask = nullptr;
    const gpu::BindGroup* weights = nullptr;
};
void record_develop_pass(ChainState& s, const DevelopBinding& binding, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                         const gpu::TextureView& target, std::string_view label = "edit-develop");

// ---- Per-view targets and the analysis pass (view_targets.cpp) ----

// The pyramid's level sizes, each guided scale's level and the analysis and draft sizes.
std::vector<Size> pyramid_sizes(Size picture);
std::size_t guided_level(std::span<const Size> levels, std::uint32_t target_long_side);
Size analysis_size(Size picture);
std::optional<Size> draft_size(Size picture);
Result<ViewTargets> build_view_targets(ChainState& s, std::size_t view, Size picture, const gpu::TextureView& source);
// Rebinds the views' extract groups to a new source view.
Result<void> rebind_sources(ChainState& s, const gpu::TextureView& source);
void record_analysis(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);

// ---- Warp meshes and extraction (extract.cpp) ----

Result<void> keep_warp_meshes(ChainState& s, const EditParams& params, float aspect);
// The 240-byte extract uniform of one view for a block.
std::array<std::byte, 240> extract_uniform(const ChainState& s, const EditParams& params, std::size_t view,
                                           const EditFrameInputs& in);
std::uint64_t extract_hash(const ChainState& s, const EditParams& params, const EditFrameInputs& in);
void record_extract(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                    const EditFrameInputs& in);

// ---- Depth between the views (depth_align.cpp) ----

Result<void> keep_view_depth(ChainState& s, gpu::CommandEncoder& encoder, const EditParams& params, const EditFrameInputs& in);

// ---- Denoise, brush layers, mask groups (denoise_brush.cpp, brush_passes.cpp) ----

Result<void> keep_denoise(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                          Size picture);
bool denoise_on(const EditParams& params);
Result<BrushPipelines> create_brush_pipelines(gpu::Device& device);
Result<BrushLayers> create_brush_layers(gpu::Device& device, std::uint32_t width, std::uint32_t height, std::uint32_t count);
Result<void> keep_brush_layers(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                               const EditFrameInputs& in, bool throttled);
Result<void> keep_mask_groups(ChainState& s);

// ---- Develop output and draft mode (develop_output.cpp), overlays (overlay.cpp) ----

struct DevelopFrame {
    std::uint64_t view_hash = 0;
    std::array<std::uint64_t, 2> develop_hashes{};
    std::array<std::size_t, 2> active_locals{};
};
Result<DevelopFrame> prepare_develop(ChainState& s, const EditParams& params, const EditFrameInputs& in);
// Re-renders the outputs when the view hash changed or draft mode ends; true when it did.
Result<bool> render_outputs(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const DevelopFrame& frame,
                            const EditFrameInputs& in);
Result<void> prepare_overlay(ChainState& s, const EditFrameInputs& in);
bool overlay_on(const ChainState& s, const EditFrameInputs& in);
Result<void> record_overlay(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, bool rendered,
                            const EditFrameInputs& in);

// ---- Histogram (histogram.cpp), thumbnails (thumbnails.cpp) ----

Result<void> record_histogram(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                              std::span<const gpu::TextureView* const> views, Size size, float peak);
std::optional<std::vector<EditorHistogram>> read_histogram(ChainState& s);
Result<void> render_thumbnails(ChainState& s, gpu::CommandEncoder& encoder, const EditFrameInputs& in);

}  // namespace nuvra::video::pipeline::edit_chain::internal

namespace nuvra::video::pipeline::edit_chain::internal {

// Moves a made object into its place, or passes the failure on.
template <class T>
Result<void> take(T& into, Result<T> made) {
    if (!made) return std::unexpected(made.error());
    into = std::move(*made);
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal

namespace nuvra::video::pipeline::edit_chain::internal {

// The aspect of the corrected (cropped) picture for a source picture of `aspect`.
inline float corrected_aspect(const EditParams& params, float aspect) {
    const float w = std::max(params.geometry.crop[2], 1e-6f), h = std::max(params.geometry.crop[3], 1e-6f);
    return std::max(aspect * w / h, 1e-4f);
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
