// Everything an EditChainState holds, grouped by the stage that owns it. Private to the edit
// chain and its tests. Owner thread only.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/parallel_build.h"
#include "video/pipeline/edit_chain/edit_chain.h"
#include "video/pipeline/edit_chain/params/develop_params.h"
#include "video/pipeline/edit_chain/params/thumbnail_layout.h"
#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain::internal {

inline constexpr const char* kLogTarget = "nuvra::video::pipeline::edit_chain";

// A texture with its default view.
struct Tex {
    gpu::Texture texture;
    gpu::TextureView view;
    explicit operator bool() const { return static_cast<bool>(texture); }
    std::uint32_t width() const { return texture ? texture.desc().size.width : 0; }
    std::uint32_t height() const { return texture ? texture.desc().size.height : 0; }
};

struct Size {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// ---- Built once (build_edit_chain) ----

struct Layouts {
    gpu::BindGroupLayout extract, denoise, blit, overlay, flat_depth, develop, curve, mask, weights, pyramid, guided, atmos;
};

struct StaticPipelines {
    gpu::RenderPipeline extract, denoise, blit, overlay, overlay_pair, develop_rest;
    gpu::ComputePipeline pyramid, guided_box_h, guided_box_v, guided_coef, atmos;
};

struct Buffers {
    gpu::Buffer overlay;                           // "edit-overlay-ub"
    std::array<gpu::Buffer, 3> guided_seed, guided_pass;
    gpu::Buffer warp_identity;                     // "edit-warp-vb-identity"
    std::array<gpu::Buffer, 2> flat_depth;         // "flat-depth-ub"
    std::array<gpu::Buffer, 2> extract, unconverged, develop;
    gpu::Buffer denoise;                           // "edit-denoise-uniform"
    gpu::Buffer pyramid_first, pyramid_level;
};

// A picture's depth map stand-in: the blank texture and its sampler, and one binding per user.
struct FlatDepthBinding {
    bool bound = false;
    std::uint64_t identity = 0;
    gpu::Buffer uniform;  // "flat-depth-ub"
    gpu::BindGroup group;  // "flat-depth-bg"
    std::array<float, 8> written{};
};
struct FlatDepthShared {
    gpu::Sampler sampler;  // "flat-depth-sampler"
    Tex blank;             // "flat-depth-blank"
};

// The mask weights of the local adjustments: one R32Float layer per active slot.
struct WeightsArray {
    Tex array;  // "edit-weights" (2D array view)
    std::vector<gpu::TextureView> layers;
    gpu::BindGroup group;  // "edit-weights-bg"
    std::uint32_t width = 0, height = 0, count = 0;
    std::uint64_t key = 0;
    explicit operator bool() const { return static_cast<bool>(array); }
};

// What the weights passes draw: one eye's develop group, its mask group and its layers.
struct MaskWeightsDraw {
    const gpu::BindGroup* develop = nullptr;
    const gpu::BindGroup* mask = nullptr;
    std::uint64_t layers = 0;
    std::optional<std::array<float, 4>> viewport;
};

struct DevelopTools {
    gpu::RenderPipeline develop;       // "edit-develop-tools"
    gpu::RenderPipeline mask_weights;  // "edit-mask-weights"
    gpu::BindGroupLayout weights_empty_layout;
    gpu::BindGroup weights_empty;      // "edit-weights-empty-bg"
};

// The develop-tools build: on its thread, built in place, or taken by the first wait.
struct DevelopToolsSlot {
    struct Pending {
        std::optional<gpu::BuildThread<Result<std::shared_ptr<DevelopTools>>>> thread;
    };
    std::variant<Pending, Result<std::shared_ptr<DevelopTools>>, std::shared_ptr<DevelopTools>> state;
};

struct CurveTable {
    Tex lut;  // "edit-curve-lut"
    gpu::Sampler sampler;
    gpu::BindGroup group;  // "edit-curve-bg"
    std::optional<editor::stack::CurveParams> written;
};

struct Placeholders {
    Tex mask_depth_none;  // "edit-mask-depth-none"
    Tex mask_brush_none;  // "edit-mask-brush-none", viewed as an array
    WeightsArray weights;
};

// ---- Per view (36.111) ----

struct GuidedScale {
    std::size_t level = 0;
    Size size;
    Tex a, b, out;
    std::array<gpu::BindGroup, 5> groups;
};

struct DepthSlot {
    Tex texture;  // "edit-eye-depth"
    std::vector<float> key;  // the inputs it was rendered from
    std::uint64_t identity = 0;  // new with every render
    explicit operator bool() const { return static_cast<bool>(texture); }
};

struct BrushLayers {
    Tex array;  // "edit-brush-layers", viewed as "edit-brush-array"
    std::vector<gpu::TextureView> layers;  // "edit-brush-layer"
    std::vector<BrushLayerCache> caches;
    std::uint32_t width = 0, height = 0, count = 0;
    std::uint64_t unique_id = 0;
    std::uint64_t revision = 0;
};

struct MaskKey {
    bool depth = false;
    std::uint64_t depth_identity = 0;
    bool brush = false;
    std::uint64_t brush_id = 0;
    bool operator==(const MaskKey&) const = default;
};

struct ViewTargets {
    Tex geo;  // "edit-geo"
    Tex prewarp_tap;
    std::vector<Size> level_sizes;
    std::vector<Tex> levels;  // "edit-level"
    std::vector<gpu::BindGroup> pyramid_groups;
    std::array<GuidedScale, 3> guided;
    gpu::Buffer atmos;  // "edit-atmos"
    gpu::BindGroup atmos_group, extract_group, unconverged_group, develop_group;
    Tex clean;  // "edit-clean"
    gpu::BindGroup denoise_group, clean_develop_group;
    Tex draft;  // "edit-draft", only for pictures over 2000 pixels
    gpu::BindGroup blit_group;
    gpu::BindGroup mask_group;
    std::optional<MaskKey> mask_key;
    std::array<DepthSlot, 3> depth;  // estimated, retouched, map-resampled
    std::optional<BrushLayers> brush;
    Tex brush_lab;
    std::uint64_t brush_lab_generation = 0;
    Tex overlay_scratch;
    gpu::BindGroup overlay_group;
    WeightsArray weights, draft_weights;
};

// ---- Lazily built ----

struct BrushPipelines {
    gpu::BindGroupLayout layout;  // "edit-brush-bgl"
    gpu::RenderPipeline brush, lab, seed;
};

struct EyeDepthPasses {
    gpu::BindGroupLayout layout;  // "edit-eye-depth-bgl"
    gpu::RenderPipeline eye_depth, export_depth;
    Tex nothing;  // "edit-eye-depth-nothing"
    gpu::Buffer uniform_scratch;
};

struct HistogramPass {
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
    std::array<gpu::Buffer, 2> params;  // "edit-histogram-params"
    gpu::Buffer counts, staging;
    std::uint64_t generation = 0, read_generation = 0;
    bool reading = false;
    std::size_t views = 0;
    float peak = 1;
    struct Pending {
        gpu::SubmissionIndex submitted;
        std::size_t views = 0;
        float peak = 1;
    };
    std::optional<Pending> pending;
};

struct ThumbnailAtlas {
    enum class Tag : std::uint8_t { None, Built, Reduced };
    Tag tag = Tag::None;
    std::uint64_t reduced_generation = 0;
    gpu::BindGroupLayout reduce_layout;
    gpu::RenderPipeline reduce;
    gpu::Sampler reduce_sampler;
    std::vector<Tex> chain;
    std::vector<gpu::BindGroup> chain_groups;
    Tex atlas;  // "edit-thumbs"
    ThumbnailLayout layout;
    std::size_t tiles = 0;
    float aspect = 1;
    std::vector<CurveTable> curves;  // "edit-thumb-curve", never shrunk
    WeightsArray weights;
    std::optional<std::vector<EditParams>> made_from;
    std::uint64_t made_generation = 0;
};

struct FrameRecords {
    std::array<std::byte, 240> bytes{};
};

// The export read-back in flight: one staging buffer per eye, rows padded to 256 bytes.
struct ExportSlot {
    gpu::SubmissionIndex submitted{};
    std::vector<gpu::Buffer> staging;  // "edit-export-staging"
    std::uint32_t width = 0, height = 0, row_bytes = 0;
};

struct ChainState {
    gpu::Device* device = nullptr;
    GatedQueue queue;
    gpu::Sampler sampler;  // "edit-sampler": linear, clamped
    Layouts layouts;
    StaticPipelines pipelines;
    Buffers buffers;
    FlatDepthShared flat;
    std::array<FlatDepthBinding, 2> flat_bindings;
    CurveTable curve;
    Placeholders placeholders;
    DevelopToolsSlot tools;
    bool tools_in_use = false;

    // Set by the render loop and the editor.
    EditParams wanted;
    EditorFlags flags;
    std::vector<BrushItem> brush_items;
    std::shared_ptr<const DepthSource> depth_source;
    std::optional<std::vector<EditParams>> thumbnail_blocks;

    // Per view, and what they were built for.
    std::vector<ViewTargets> views;
    Size built_size;
    std::uint32_t built_count = 0;
    std::uint64_t source_view_id = 0;  // the texture the extract groups sample
    enum class Tag : std::uint8_t { None, Built, Extracted };
    Tag tag = Tag::None;
    std::uint64_t extract_hash = 0;
    std::optional<std::uint64_t> output_hash, histogram_hash;
    bool histogram_done = false;
    std::uint64_t source_generation = 0;

    // Meshes.
    std::array<gpu::Buffer, 2> warp_meshes;  // "edit-warp-vb"
    std::optional<editor::stack::WarpParams> mesh_warp;
    float mesh_aspect = 0;
    bool rebuild_meshes = false;

    // Depth between the views.
    std::optional<EyeDepthPasses> eye_depth;
    DepthLine depth_line;
    std::optional<std::vector<float>> depth_line_key;
    Tex disparity;  // "edit-eye-depth-disparity"
    std::optional<std::uint64_t> disparity_key;

    // Denoise and brushes.
    std::optional<std::array<float, 2>> denoise_cache;
    std::optional<BrushPipelines> brush_pipelines;
    std::array<std::optional<std::uint64_t>, kLocalSlots> brush_keys{};

    // Develop.
    EditParams applied;
    std::array<DevelopParams, 2> uniforms{};
    float view_scale = 1;
    float source_peak = 100;

    // Timing.
    std::optional<FrameTime> last_extract, last_change;
    bool draft_mode = false;
    bool brush_deferred = false;
    std::vector<FrameRecords> view_records;
    bool completed = false;

    // Overlay.
    gpu::BindGroup overlay_pair_group;
    FlatDepthBinding map_binding;
    bool map_binding_ready = false;

    ThumbnailAtlas thumbs;
    std::optional<HistogramPass> histogram;
    std::optional<std::vector<EditorHistogram>> histograms;
    PassCounts counts;
    std::optional<ExportSlot> export_slot;
};

}  // namespace nuvra::video::pipeline::edit_chain::internal
