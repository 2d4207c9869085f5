// Everything a VideoPipeline holds: its GPU objects and its state from frame to frame, grouped by
// the stage that owns them. Private to src/video/pipeline and its tests. Owner thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_util/decoded_frame.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"
#include "video/image_filter/image_filter.h"
#include "video/pipeline/edit_chain/edit_chain.h"
#include "video/pipeline/depth_input.h"
#include "video/pipeline/stereo_uniforms.h"
#include "video/pipeline/types.h"

namespace nuvra::video::pipeline::internal {

inline constexpr const char* kLogTarget = "nuvra::video::pipeline";

using Clock = std::chrono::steady_clock;
using PictureRef = std::shared_ptr<const ffmpeg_util::DecodedFrame>;

// A texture with its default view.
struct Tex {
    gpu::Texture texture;
    gpu::TextureView view;
    explicit operator bool() const { return static_cast<bool>(texture); }
    PixelSize size() const;
};

// The square depth-map textures through which one map travels (raw, stable, gamma, post, and the
// two history maps). A new size means a new chain.
struct DepthChain {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Tex raw;             // "raw-depth" R8Unorm: the map as it arrives
    Tex stable;          // "stable-depth": after the refinement stages
    Tex gamma;           // "gamma-depth"
    Tex post;            // "post-depth": what the warp samples
    Tex flicker_prev;    // "flicker-prev-depth"
    Tex crossfade_prev;  // "crossfade-prev-depth": the outgoing map of a crossfade
};

// The grid on which the mesh warp draws each eye: (columns + 1) x (rows + 1) vertices.
struct GridMesh {
    gpu::Buffer vertices;  // "grid-vertex"
    gpu::Buffer indices;   // "grid-index"
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t index_count = 0;
};

// The input side: the plane textures of YUV pictures, the RGBA input, their conversion passes,
// and the pictures whose memory an upload still reads.
struct Input {
    Tex luma;    // "pipeline-y"
    Tex chroma;  // "pipeline-uv": the interleaved chroma of two-plane pictures
    PixelSize source_size;  // as the caller gave it, before raising to 2
    bool high_bit_depth = false;
    gpu::BindGroupLayout yuv_layout;  // "yuv-bgl"
    gpu::RenderPipeline yuv_pipeline;
    gpu::BindGroup yuv_group;  // "yuv-bg"
    // Pictures with separate chroma planes (what software decoders deliver) are converted from
    // their three planes: the luma in "pipeline-y", U and V in these.
    Tex plane_u;  // "pipeline-u"
    Tex plane_v;  // "pipeline-v"
    gpu::BindGroupLayout planar_layout;      // "yuv-planar-bgl"
    gpu::RenderPipeline planar_pipeline;      // "yuv-planar-pipeline"
    gpu::RenderPipeline planar_ten_pipeline;  // "yuv-planar-ten-pipeline": ten-bit codes in the low bits
    gpu::BindGroup planar_group;              // "yuv-planar-bg"
    bool is_planar = false;   // the current picture came in three planes
    Tex rgba;  // "pipeline-rgba-in"
    gpu::BindGroupLayout passthrough_layout;  // "rgba-passthrough-bgl"
    gpu::RenderPipeline passthrough_pipeline;
    gpu::BindGroup passthrough_group;  // "rgba-passthrough-bg"
    bool rgba_input = false;    // the current source arrives as RGBA pictures
    bool has_picture = false;   // a picture was uploaded since the source was prepared
    std::uint64_t picture_serial = 0;  // grows with every uploaded picture
    std::uint64_t rgba_identity = 0;   // of the RGBA picture in "pipeline-rgba-in"; 0: none known
    struct Upload {
        gpu::SubmissionIndex index;
        PictureRef picture;  // its pool memory is read by the upload's copies
    };
    std::deque<Upload> uploads_in_flight;
    bool warned_no_sixteen_bit = false;
};

// The colour state: the conversion block, the input rotation and crop uniforms, the source's and
// the presentation's colour.
struct Colour {
    gpu::Buffer block;     // "yuv-color-xform", 2,576 bytes
    gpu::Buffer rotation;  // "early-input-rotation", 16 bytes
    gpu::Buffer crop;      // "source-crop", 16 bytes
    ffmpeg_util::ColourDescription source;
    std::optional<ffmpeg_util::ColourDescription> override_description;  // an RGBA picture's own
    OutputColourDescription output;
    color::Primaries target_primaries = color::kBt709;
    color::Mat3 to_target = color::identity();  // linear BT.709 to the target primaries
    float white_nits = 100.0f;
    float headroom = 1.0f;
    float sdr_white_scale = 1.0f;
    std::array<std::uint32_t, 4> rotation_words{};
    std::array<float, 4> crop_words{1, 1, 0, 0};
};

// Render targets that follow the render, eye and output sizes.
struct Targets {
    PixelSize view_size;  // of "pipeline-color" and "pipeline-filtered-color"
    bool capped = false;
    PixelSize cap;
    PixelSize uncapped;   // the render size asked for before capping
    PixelSize eye_size;
    std::optional<std::uint64_t> pixel_budget;
    std::optional<RenderTargetFailure> failure;
    Tex colour;                     // "pipeline-color"
    gpu::TextureView colour_second; // the image filter's view of "pipeline-color"
    Tex filtered;                   // "pipeline-filtered-color"
    Tex left, right;                // "pipeline-left-eye", "pipeline-right-eye"
    Tex sharp_left, sharp_right;    // "sharp-left", "sharp-right"
    Tex mesh_depth;                 // "pipeline-mesh-depth"
    Tex subtitle;                   // "pipeline-subtitle" (an array of one layer, or one per eye)
    PixelSize subtitle_size;
    std::uint32_t subtitle_layers = 1;
    gpu::Buffer subtitle_params;    // "pipeline-subtitle-params"
    std::uint64_t generation = 0;   // grows with every remade eye or colour target
};

// One output packing: its uniform and the bind groups it draws with, its surface pipelines.
struct OutputVariant {
    std::string id;                 // "sbs", "tb", "anaglyph", "interleaved", "mono"
    gpu::Buffer uniform;            // OutputVariantUniform, 288 bytes
    gpu::ShaderModule module;
    // 0 sharpened eyes, 1 plain eyes, 2 one sharpened eye for both, 3 the filtered picture for both.
    std::array<gpu::BindGroup, 4> groups;
    std::map<std::pair<gpu::Format, bool>, gpu::RenderPipeline> pipelines;  // by target format, light
};

// Passes built once at construction.
struct Passes {
    gpu::Sampler sampler;  // "pipeline-sampler"
    // Depth.
    gpu::RenderPipeline fake_depth;          // "fake-depth-pipeline"
    gpu::BindGroupLayout expand_layout;
    gpu::ComputePipeline expand;             // "depth-expand"
    gpu::BindGroup expand_group;
    gpu::BindGroupLayout gamma_layout;       // "gamma-remap"
    gpu::ComputePipeline gamma_remap;
    gpu::Buffer gamma_uniform;
    gpu::BindGroup gamma_group;
    gpu::BindGroupLayout neutralize_layout;  // "neutralize-depth"
    gpu::ComputePipeline neutralize;
    gpu::Buffer neutralize_uniform;
    gpu::BindGroup neutralize_group;
    // Mesh warp.
    GridMesh grid;
    gpu::BindGroupLayout warp_layout;        // "warp-bgl"
    std::array<gpu::Buffer, 2> warp_uniforms;  // "warp-uniform-left", "warp-uniform-right"
    gpu::Buffer warp_place;                  // "warp-place"
    std::array<gpu::BindGroup, 2> warp_groups;  // "warp-bg-left", "warp-bg-right"
    gpu::RenderPipeline warp_pipeline;       // "warp-pipeline"
    // Stereo split.
    gpu::BindGroupLayout split_layout;       // "stereo-split-bgl"
    gpu::RenderPipeline split_pipeline;
    std::array<gpu::Buffer, 2> split_uniforms;  // "stereo-split-uniform-left", "-right"
    std::array<gpu::BindGroup, 2> split_groups;
    // Sharpen.
    gpu::BindGroupLayout sharpen_layout;     // "sharpen-bgl"
    gpu::ComputePipeline sharpen;
    gpu::Buffer sharpen_uniform;             // "sharpen-uniform"
    std::array<gpu::BindGroup, 2> sharpen_groups;  // "sharpen-bg-left", "sharpen-bg-right"
    gpu::BindGroup sharpen_mono;             // "sharpen-bg-mono-passthrough"
    // Ambient blur.
    gpu::BindGroupLayout ambient_layout;     // "ambient-blur-bgl"
    gpu::RenderPipeline ambient_box, ambient_gauss_h, ambient_gauss_v;
    Tex ambient_mid, ambient_final, ambient_h, ambient_smoothed;
    // The blur steps' bind groups, by the source they read (its texture's id).
    std::uint64_t ambient_source_id = 0;
    std::array<gpu::BindGroup, 4> ambient_groups;
    // Output.
    gpu::BindGroupLayout output_layout;      // "output-bgl"
    gpu::PipelineLayout output_pipeline_layout;
    std::array<OutputVariant, 5> variants;
};

// The view-state fields: how the picture is read, projected and packed.
struct View {
    std::uint8_t projection = 0;
    ViewMode view_mode = ViewMode::DepthDriven;
    OutputMode output_mode = OutputMode::Sbs;
    Packing packing = packing_of(OutputMode::Sbs);  // follows `output_mode`
    std::uint8_t rotation_turns = 0;
    std::uint8_t mono_eye = 2;  // 0 left half, 1 right half, 2 the whole picture
    EyeFlags eye_flags;
    PixelSize output_size;
    float eye_aspect = 16.0f / 9.0f;
    std::optional<float> explicit_eye_aspect;  // set with the forced-stereo flag
    std::array<float, 2> view_offset_scale{0.0f, 1.0f};
    std::array<float, 4> source_crop{0, 0, 1, 1};  // x, y, w, h of the stored picture
    SampleAspect sample_aspect;
    std::uint8_t max_magnification = 0;
    bool is_still_picture = false;
    bool is_live_capture = false;
    bool input_flag = false;
    settings::AnaglyphPreset anaglyph = settings::AnaglyphPreset::RedCyanOptimized;
    settings::InterleavedMode interleave = settings::InterleavedMode::Row;
    bool needs_ambient_blur = false;  // the background is the picture's ambient blur
    bool subtitles_shown = false;     // the subtitle layer is drawn over the eyes
    float subtitle_shift = 0;         // its sideways move, fraction of an output eye
    std::uint64_t uniform_generation = 0;
    bool warned_projection = false;
};

// The depth-state flags and the fades between depth states.
struct DepthState {
    DepthChain chain;
    bool carried_dirty = true;
    bool depth_from_source = false;
    bool restart_history = true;
    bool placeholder = false;
    bool refine_requested = false;
    std::uint8_t reset_level = 0;
    bool fake_drawn = false;
    bool depth_changed = true;
    bool crossfade_armed = false;
    bool depth_fallback = false;
    std::uint8_t fallback_reason = 0;
    std::optional<Clock::time_point> hidden_since;
    std::optional<Clock::time_point> crossfade_start;  // the fade back to depth
    std::chrono::nanoseconds crossfade_duration{0};
    std::optional<Clock::time_point> map_crossfade_start;  // one map to the next
    std::array<float, 4> map_crossfade_rect{1, 1, 0, 0};
    std::uint64_t epoch = 0;
    // The post-chain key of the last stable-to-post run.
    std::optional<std::array<std::uint32_t, 8>> post_key;
    DepthSettings settings;
    bool gamma_on = true;
    std::array<float, 4> depth_rect{1, 1, 0, 0};  // w, h, x, y: the part of the picture the map covers
    std::vector<std::uint8_t> cpu_map;  // the last map installed, at the chain's size
    PixelSize model_map_size;           // of the last map the model made
    std::uint32_t workgroups_x = 1;
    std::uint32_t workgroups_y = 1;
};

// The depth model's input made on the GPU ("depth-preprocess") and its way back to the CPU.
struct DepthInput {
    gpu::BindGroupLayout planes_layout;  // "depth-preprocess-nv12-bgl"
    gpu::BindGroupLayout rgba_layout;    // "depth-preprocess-rgba-bgl"
    gpu::ComputePipeline from_planes, from_planar, from_planar_ten, from_rgba;
    gpu::Buffer params;   // "depth-preprocess-uniform"
    gpu::Buffer output;   // "depth-preprocess-output": 3 x S x S floats
    gpu::Buffer staging;  // "depth-preprocess-staging": the same, mapped for the CPU
    std::uint32_t size = 0;  // S of the buffers
    std::optional<DepthStepRequest> request;  // filed for the next frame, used once
    std::optional<ModelInput> made;           // recorded and not taken back yet (values empty)
    SourceTransformState source_transform;
    DepthInputTransform pending_transform;    // of the last input made
    DepthInputTransform in_use_transform;     // of the map shown
};

struct Counters {
    std::uint64_t conversions_capture = 0;   // "yuv-to-rgb" into "pipeline-color"
    std::uint64_t conversions_filtered = 0;  // "yuv-to-rgb" into "pipeline-filtered-color"
    std::uint64_t filter_runs = 0;
    std::uint64_t sharpen_runs = 0;
    // The conversion key of a still picture: what the last conversion was made from.
    std::optional<std::array<std::uint64_t, 6>> conversion_key;
    std::optional<std::array<std::uint64_t, 5>> filter_key;
    std::optional<std::array<std::uint64_t, 5>> sharpen_key;
};

// The photo editor's side: the edit chain (built on the first edit), whether the picture is being
// edited, and what the render loop asked of it.
struct Editing {
    std::optional<edit_chain::EditChainState> chain;
    bool active = false;
    std::optional<editor::stack::EditParams> params;  // none until the first block
    edit_chain::EditorFlags flags;
    bool warned = false;  // a failed frame of the chain was logged
};

struct State {
    gpu::Device* device = nullptr;
    GatedQueue queue;
    std::shared_ptr<ffmpeg_util::FramePool> frame_pool;  // decoded planes the GPU copies from directly
    std::uint32_t depth_size = 518;
    Input input;
    Colour colour;
    Targets targets;
    Passes passes;
    View view;
    DepthState depth;
    DepthInput depth_input;
    image_filter::ImageFilter filter;
    StereoUniformState stereo;
    Counters counters;
    Editing editing;
    bool inputs_changed = true;  // a picture, a depth map, a view or a setting since the last frame
};

// Small helpers shared by the stages.
Result<Tex> make_texture(gpu::Device& device, const gpu::TextureDesc& desc);
Result<gpu::Buffer> make_uniform(gpu::Device& device, std::string_view label, std::uint64_t size);
// Stages `bytes` for `buffer` at `offset` through the gated queue (it marks a write pending).
void write(const State& s, const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes);
template <class T, std::size_t N>
void write_array(const State& s, const gpu::Buffer& buffer, std::uint64_t offset, const std::array<T, N>& values) {
    write(s, buffer, offset, std::as_bytes(std::span(values)));
}
template <class T>
void write_value(const State& s, const gpu::Buffer& buffer, std::uint64_t offset, const T& value) {
    write(s, buffer, offset, std::as_bytes(std::span(&value, 1)));
}
// A side below 3 becomes 2.
std::uint32_t raised(std::uint32_t side);
std::uint32_t workgroups(std::uint32_t size, std::uint32_t group);
// Timing for a pass when a timer is given.
std::optional<gpu::PassTimestampWrites> timed(gpu::GpuPassTimer* timer, std::string_view name);

}  // namespace nuvra::video::pipeline::internal
