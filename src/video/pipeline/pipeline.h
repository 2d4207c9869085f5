// src/video/pipeline/pipeline.h: the per-frame GPU video pipeline. A VideoPipeline takes decoded
// pictures (YUV planes or RGBA), converts them to linear BT.709 light, makes the two eyes (split
// out of a packed stereo picture, or synthesised from a depth map for a flat one), filters and
// sharpens them and packs them for the output: side by side, top-bottom, anaglyph,
// row-interleaved or one eye. Depends on gpu, the queue gate, ffmpeg_util (decoded pictures),
// color, settings and the image filter.
//
// The render loop drives it, once per displayed frame:
//   1. between frames: the view and settings setters (set_view_mode, set_output_mode, set_eye_flags,
//      resize_output, apply_depth_settings, apply_image_filter, set_output_options);
//   2. when a new picture is due: upload_picture (decoded YUV) or upload_rgba_picture; a depth
//      map for a flat source arrives through install_depth_map;
//   3. process_frame with the frame's command encoder and, optionally, the output view to draw
//      into (the window's swap-chain view); the loop submits the encoder afterwards. Without a new
//      picture record_output_composite alone draws the last eyes again.
// The steps that make GPU objects for a source or a picture (prepare_for_source, the uploads,
// install_depth_map, set_subtitle_layer) return the failure, with the object's label, and log
// nothing; the device raises GPU failures into the error scopes the caller keeps open as well.
// The setters report theirs only there; building the pipeline and remaking its targets report
// theirs.
//
// One thread owns a VideoPipeline (the render thread, or the export thread for its own) and is
// the only one that calls it; constructions anywhere in the process are serialised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/result.h"
#include "ffmpeg_util/decoded_frame.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"
#include "gpu/queue_gate/queue_gate.h"
#include "editor/stack/edit_params.h"
#include "video/image_filter/image_filter.h"
#include "video/pipeline/edit_chain/edit_chain.h"
#include "video/pipeline/depth_input.h"
#include "video/pipeline/types.h"

namespace nuvra::video::pipeline {

namespace internal {
struct State;
}

using gpu::queue_gate::GatedQueue;

// An RGBA picture (a still, an animated picture's frame, a screen capture), 8 bits per channel.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom
    std::uint32_t stride_bytes = 0;      // 0: tightly packed
    std::optional<ffmpeg_util::ColourDescription> colour;  // the picture's own description
    std::uint64_t identity = 0;          // same non-zero value: the same picture, not uploaded again
};

class VideoPipeline {
public:
    // Builds every pass, target and uniform for the request (the process-wide construction lock
    // is held meanwhile). Fails with the first GPU error's text, naming the object.
    static Result<VideoPipeline> build(gpu::Device& device, const GatedQueue& queue, const BuildRequest& request);

    VideoPipeline(VideoPipeline&&) noexcept;
    VideoPipeline& operator=(VideoPipeline&&) noexcept;
    // Waits (at most a second) for uploads that still read decoded pictures, then releases all.
    ~VideoPipeline();

    // A picture pool whose memory the GPU copies from directly: a decoder given this pool writes
    // its pictures where upload_picture finds them, so a picture is copied once, by the GPU.
    std::shared_ptr<ffmpeg_util::FramePool> frame_pool() const;

    // Readies the pipeline for a newly opened source: forgets the previous source's depth and
    // pictures, takes the source's colour, makes the input textures for its frame size and enters
    // the 2D fallback until the first depth result. Audio-only, splat and volume sources only
    // take the output size. Error: the input textures could not be made (the source then shows
    // nothing until an upload makes them).
    Result<void> prepare_for_source(const SourceDescription& source, PixelSize output);

    // A decoded YUV picture: its planes are copied into the plane textures (from pool memory by
    // the GPU, else through the queue's staging). The picture is kept until the GPU has read it.
    // A picture without planes is ignored. Errors: ten-bit interleaved chroma (Unsupported), or a
    // texture, bind group or the upload's commands could not be made; the last picture stays.
    Result<void> upload_picture(std::shared_ptr<const ffmpeg_util::DecodedFrame> picture);
    // An RGBA picture; one with the identity of the picture already uploaded is not written again.
    // Errors: fewer bytes than its rows need (InvalidInput, "RGBA picture WxH with N bytes of S per
    // row: too few, not shown"), or its texture could not be made; the last picture stays.
    Result<void> upload_rgba_picture(const RgbaPicture& picture);
    // A depth map for the depth-driven views: one byte per texel (0 far, 255 near), row after
    // row. `from_source`: the source carries it (not the depth model). A map of another size than
    // the depth chain makes a new chain. Errors: a byte count other than width x height
    // (InvalidInput, "DepthChain::upload_raw_depth: got N bytes, expected M for WxH", which the
    // caller logs at error level), or the new chain could not be made; the map is then dropped.
    Result<void> install_depth_map(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                   bool from_source);

    // Flat-to-3D: a request for the next depth input of the depth model. The next depth-driven
    // frame (or a call of depth_driven_frame_step) records the input's GPU passes and uses the
    // request up; while an input made earlier was not taken back, it makes none. Once the GPU has
    // run the submission that carried those passes, take_model_input gives the input (S x S
    // normalised RGB planes) for the model; its map comes back through install_depth_map.
    void request_depth_input(const DepthStepRequest& request);
    // Records the model input into `encoder` (the caller submits it); true when the request was
    // used, false when none was filed.
    bool depth_driven_frame_step(gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer = nullptr);
    // The input made, once the queue has finished `submitted`; else none.
    std::optional<ModelInput> take_model_input(gpu::SubmissionIndex submitted);

    // The view, each returning at once on an unchanged value.
    void set_view_mode(ViewMode mode);
    void set_output_mode(OutputMode mode);
    void set_eye_flags(const EyeFlags& flags);
    // Projection codes above 0 (sphere and fisheye) are drawn flat for now, with one warning.
    void set_projection(std::uint8_t projection);
    // User rotation in quarter turns (0 to 3).
    void set_rotation(std::uint8_t quarter_turns);
    // Which part of a packed picture a flat view shows: 0 left or top, 1 right or bottom, 2 all.
    void set_mono_eye(std::uint8_t mono_eye);
    // The part of the stored picture shown, normalised (x, y, w, h).
    void set_source_crop(const std::array<float, 4>& rect);
    void resize_output(PixelSize output);
    void apply_depth_settings(const DepthSettings& settings);
    void apply_image_filter(const image_filter::ImageFilterParams& params);
    void set_output_options(settings::AnaglyphPreset anaglyph, settings::InterleavedMode interleave);
    // The render loop's blocks of the output stages, the same bytes into all five: what lies behind
    // the picture (32 bytes at byte 40: sRGB-encoded colour, intensity, vignette, depth factor,
    // background code, shadow), whether it is the picture's ambient blur (then made each frame),
    // and the picture's soft edge (16 bytes at byte 144: feather across and down, style).
    void set_output_blocks(std::span<const std::byte, 32> background, bool needs_ambient_blur,
                           std::span<const std::byte, 16> edge);
    // The subtitle layer laid over the output eyes: `premultiplied` holds `layers` planes of
    // width x height (one for both eyes, or the first and the second eye's), sRGB-encoded colour
    // premultiplied in linear light. `shift` moves the layer sideways by that fraction of an
    // output eye's width: to the right in the left eye and to the left in the right one (nearer),
    // the other way when negative. Errors: a size other than subtitle_size() ("subtitle canvas
    // size ..."), a layer count other than 1 or 2, a byte count that does not fit.
    Result<void> set_subtitle_layer(std::span<const std::uint8_t> premultiplied, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t layers, float shift);
    // Moves the shown layer sideways (as above) without a new upload.
    void set_subtitle_shift(float shift);
    // Stops drawing the layer.
    void hide_subtitles();
    // Whether the layer is drawn (a new pipeline's is not).
    bool subtitles_shown() const;
    // The size a subtitle layer has: one output eye's.
    PixelSize subtitle_size() const;
    // Whether an input of the frame changed since the last call (a picture, a depth map, a view
    // or setting): the loop then runs process_frame, else only record_output_composite.
    bool take_inputs_changed();
    void set_output_colour(const OutputColourDescription& colour);
    // Remakes the colour and eye targets for a render size (and the cap of a sphere view). Out of
    // GPU memory retries at a smaller pixel budget; at 640 x 360 or less the failure is kept (see
    // take_target_failure). Returns at once when nothing changed.
    void ensure_render_targets(const FramingRequest& request);

    // Records the frame's passes into `encoder`: conversion, filter, the eyes, sharpening and the
    // backdrop, then the output composite into `output` when one is given.
    void process_frame(gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::TextureView* output);
    // The output composite alone ("output-composite"), from the eyes of the last frame.
    void record_output_composite(gpu::CommandEncoder& encoder, const gpu::TextureView& output, gpu::GpuPassTimer* timer);

    // A rebuild of the targets that gave up, taken (the pipeline should then be released).
    std::optional<RenderTargetFailure> take_target_failure();

    // The photo editor. While editing, the eyes are the edit chain's developed views of the picture:
    // both views of a packed stereo picture, else the one picture in both eyes. The chain is built
    // on the first start (its failure comes back) and kept; stopping shows the picture unedited.
    Result<void> start_editing();
    void stop_editing();
    bool is_editing() const;
    // The block the edit stack compiles to; true (and the next frame runs) when it differs from
    // the last one, compared field by field (a NaN always differs).
    bool set_edit_params(const editor::stack::EditParams& params);
    void set_editor_flags(const edit_chain::EditorFlags& flags);
    // The brush masks of the stack's local adjustments.
    void set_edit_brush_items(std::vector<edit_chain::BrushItem> items);
    // The chain for its read-outs (thumbnails, histograms); none before the first edit.
    edit_chain::EditChainState* edit_chain();

    // What the pipeline shows and reads.
    PixelSize view_size() const;    // of the colour targets
    PixelSize eye_size() const;     // of the eye textures
    PixelSize output_size() const;
    std::optional<std::uint64_t> pixel_budget() const;
    ViewMode view_mode() const;
    OutputMode output_mode() const;
    std::uint64_t uniform_generation() const;
    // Conversions of pictures recorded so far ("yuv-to-rgb" passes).
    std::uint64_t conversion_count() const;
    const gpu::Texture& eye_texture(int eye) const;   // "pipeline-left-eye" (0), "pipeline-right-eye" (1)
    const gpu::Texture& filtered_colour() const;      // "pipeline-filtered-color"
    const gpu::Texture& post_depth() const;           // "post-depth"

private:
    explicit VideoPipeline(std::unique_ptr<internal::State> state);
    std::unique_ptr<internal::State> state_;
};

}  // namespace nuvra::video::pipeline
