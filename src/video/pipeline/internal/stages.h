// The pipeline's stages as functions over its State, one file each. Private to
// src/video/pipeline and its tests. Owner thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "color/dolby_vision.h"
#include "gpu/commands.h"
#include "video/pipeline/internal/state.h"
#include "video/pipeline/pipeline.h"

namespace nuvra::video::pipeline::internal {

// --- Construction (build.cpp)
Result<std::unique_ptr<State>> build_state(gpu::Device& device, const GatedQueue& queue, const BuildRequest& request);
Result<void> build_split_groups(State& s);

// --- Colour (colour.cpp)
// The plain 2,576-byte block for a description and plane depth: YCbCr columns, code offsets and
// scales, the gamut matrix to BT.709, the shader transfer id and the content peak.
color::ColourBlock yuv_to_rgb_matrix(const ffmpeg_util::ColourDescription& description, bool high_bit_depth);
// The description in force: the per-picture override, else the source's.
const ffmpeg_util::ColourDescription& colour_in_force(const State& s);
// Bumps uniform_generation, writes the final block into "yuv-color-xform" and hands the picture's
// peak to the image filter.
void write_colour_conversion_block(State& s);
// Takes the presentation's colour: target primaries, white, headroom, SDR white scale.
void derive_output_colour(State& s, const OutputColourDescription& colour);
image_filter::FilterContext filter_context(const State& s);

// --- Input (planes.cpp)
Result<void> build_yuv_pipeline(State& s);
Result<void> build_passthrough(State& s);
// Makes "pipeline-y" and "pipeline-uv" match a picture size and depth (see ensure_yuv_planes).
Result<void> ensure_yuv_planes(State& s, PixelSize size, bool high_bit_depth);
Result<void> ensure_rgba_input(State& s, PixelSize size);
Result<void> upload_picture(State& s, PictureRef picture);
Result<void> upload_rgba_picture(State& s, const RgbaPicture& picture);
// A picture pool whose plane memory is mapped GPU buffers (see VideoPipeline::frame_pool).
std::shared_ptr<ffmpeg_util::FramePool> make_upload_pool(gpu::Device& device);
// Drops the pictures whose upload the GPU has finished; `wait`: waits for all first.
void release_finished_uploads(State& s, bool wait);
Result<GridMesh> build_warp_grid(gpu::Device& device, std::uint32_t columns, std::uint32_t rows);
// Columns and rows of the warp grid for a depth map: each side round(side x min(1, 2048 / longer
// side)), limited to 64 ... 2048.
PixelSize warp_grid_size(PixelSize depth);

// --- View state (view.cpp)
// The eye size of a render size for the view mode (halved along the packing axis, a side below 3
// that would be halved becoming 1).
PixelSize eye_size_for(ViewMode mode, PixelSize render);
// The picture's rectangle inside one output eye: width and height fractions, offset x and y.
std::array<float, 4> view_framing(const State& s);
// The output eye's size for the packing (width halved for double-width packings, height 24/49
// for frame packing and halved for double height).
PixelSize output_eye_size(const Packing& packing, PixelSize output);
void write_view_framing_uniforms(State& s);
void write_late_rotation(State& s);
void write_input_rotation(State& s);
void write_source_crop(State& s);
void write_stereo_split(State& s);
void write_stereo_shift(State& s);
void write_sharpen_uniform(State& s);
void write_output_options(State& s);
void set_view_mode(State& s, ViewMode mode);
void set_output_mode(State& s, OutputMode mode);
void set_eye_flags(State& s, const EyeFlags& flags);
void resize_output(State& s, PixelSize output);
// Whether the output shows one picture (a mono packing without the forced-stereo flag, on a view
// that takes no second eye from depth).
bool shows_single_picture(const State& s);
// The per-eye picture size as it is meant to be seen (layout, crop, sample aspect, turns), and as
// the photo editor's crop and turns change it.
PixelSize unedited_display_eye_size(const State& s);
PixelSize display_eye_size(const State& s);
// A picture size as the edits shape it while editing: the crop's part, exchanged for an odd
// number of quarter turns of the lead eye; unchanged outside the editor.
PixelSize edited_size(const State& s, PixelSize size);
// The eye textures' wanted size: the sphere view's fixed size, else the layout's eye as edited.
PixelSize wanted_eye_size(const State& s);
// --- The photo editor (editing.cpp)
// The edit chain's developed views into the eye textures; false when the chain could not run.
bool record_edited_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
bool is_mono_packing(const Packing& packing);

// --- Render targets (targets.cpp)
void ensure_render_targets(State& s, const FramingRequest& request);
void prepare_eye_textures(State& s);
// Keeps "pipeline-subtitle" at the output eye's size; true when it was remade.
Result<bool> ensure_subtitle_texture(State& s);
// Makes "pipeline-subtitle" anew, cleared, at this size with this many layers.
Result<void> make_subtitle_texture(State& s, PixelSize size, std::uint32_t layers);
// The render size after the pixel budget (each side 2 when below 3).
PixelSize budgeted_size(PixelSize wanted, std::optional<std::uint64_t> budget);
// The budget after an out-of-memory at `pixels`: 230,400 below 460,802, else half; never larger
// than a budget already held. None when `pixels` is 230,400 or less (the failure is kept).
std::optional<std::uint64_t> lowered_budget(std::uint64_t pixels, std::optional<std::uint64_t> held);

// --- Output (outputs.cpp)
Result<void> build_outputs(State& s);
Result<void> build_packing_bind_groups(State& s);
Result<void> build_sharpen_groups(State& s);
Result<void> build_ambient(State& s);
void write_initial_output_uniforms(State& s);
void record_sharpen(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
void record_ambient_blur(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
void record_output_composite(State& s, gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                             gpu::GpuPassTimer* timer);
// The variant that draws a packing: 0 sbs, 1 tb, 2 anaglyph, 3 interleaved, 4 mono.
std::size_t output_variant_for(const Packing& packing);

// --- Depth (depth.cpp)
Result<void> build_depth_passes(State& s);
Result<DepthChain> create_depth_chain(gpu::Device& device, std::uint32_t width, std::uint32_t height);
// Makes a new chain when the size differs, with its grid and every group over it.
Result<bool> resize_depth_chain(State& s, std::uint32_t width, std::uint32_t height);
Result<void> build_depth_groups(State& s);
Result<void> build_warp_groups(State& s);
Result<void> install_depth_map(State& s, std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                               bool from_source);
void end_depth_fallback(State& s, bool from_source);
void enter_depth_fallback(State& s, std::uint8_t reason);
void apply_depth_settings(State& s, const DepthSettings& settings);
void write_warp_frame(State& s);
// The frame's depth source and the refinement run; false when the post depth is already the
// frame's (neutralised while the depth is hidden) and the stable-to-post passes are skipped.
bool record_depth_source(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
void record_stable_to_post(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
void record_mesh_warp_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
// Whether the view makes its eyes from a depth map.
bool is_depth_driven(ViewMode mode);

// --- The depth model's input (depth_input.cpp)
Result<void> build_depth_input(State& s);
// The depth-driven frame step: records the model input for a filed request; true when the step
// used the request (also when it declined because an earlier input was not taken back yet).
bool depth_driven_frame_step(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer);
std::optional<ModelInput> take_model_input(State& s, gpu::SubmissionIndex submitted);

// --- The frame (driver.cpp)
void process_frame(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::TextureView* output);

// --- Source preparation (source.cpp)
Result<void> prepare_for_source(State& s, const SourceDescription& source, PixelSize output);

}  // namespace nuvra::video::pipeline::internal
