// src/video/pipeline/edit_chain/edit_chain.h: the edit chain, the GPU passes that turn a photo's
// edit stack into the edited picture of each eye. The video pipeline owns one EditChainState and,
// once a frame while the editor shows a picture, calls edit_chain_run with the frame's inputs; the
// chain extracts each view from the source frame through its geometry, analyses it, denoises,
// rasterises brush masks, develops it with the parameter block and writes it to the view's output,
// re-recording only the stages whose inputs changed. A photo export asks for full-size renditions
// with run_edit_export. Depends on gpu, the queue gate and the edit stack's parameter block.
//
// One thread owns a chain (the render thread); nothing here takes a lock. The develop pass with
// the local tools is built on the chain's own thread "edit-develop-tools" and joined the first
// time a picture needs it. GPU failures come back as the Error of the step that made the object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "editor/stack/edit_params.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"
#include "gpu/queue_gate/queue_gate.h"
#include "settings/view_mode.h"
#include "video/pipeline/edit_chain/params/brush_dabs.h"
#include "video/pipeline/edit_chain/params/depth_grids.h"
#include "video/pipeline/edit_chain/params/histogram_plan.h"

namespace nuvra::video::pipeline::edit_chain {

namespace internal {
struct ChainState;
}

using editor::stack::EditParams;
using gpu::queue_gate::GatedQueue;

// An estimated depth map of a view on the GPU: its texture view (one channel, 0 far to 1 near, in
// the view's source picture) with its size and an identity that changes whenever it does.
struct DepthTexture {
    const gpu::TextureView* view = nullptr;
    std::uint32_t width = 0, height = 0;
    std::uint64_t identity = 0;
};

// A time on the frame clock, for measuring how long ago the last change happened.
struct FrameTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const FrameTime&) const = default;
};

// What the video pipeline hands the chain each frame.
struct EditFrameInputs {
    std::uint32_t view_count = 1;        // 1 (a single picture) or 2 (a stereo pair)
    std::uint32_t width = 0, height = 0; // the picture size: every full-resolution target's
    // The packed source frame in linear light and its identity (changes with every new picture).
    const gpu::TextureView* source = nullptr;
    std::uint64_t source_identity = 0;
    std::array<const gpu::TextureView*, 2> outputs{};  // where each view's edited picture goes

    // How the views lie in the frame: the packing, whether the frame's own order is right-first,
    // the eye gap values (shift, offset, rows) and the part of the frame that is the picture.
    settings::ViewMode packing = settings::ViewMode::TwoD;
    bool right_first = false;
    std::array<std::int32_t, 3> geometry{};
    std::array<float, 4> frame_rect{0, 0, 1, 1};
    // The source's transfer kind (0..6; 4 and above high range) and matrix rows (3 x 4, applied to
    // the sampled values before the transfer is undone); a frame already in linear light passes
    // kind 3 and the identity. Its peak luminance in nits.
    std::uint8_t transfer_kind = 3;
    std::array<std::array<float, 4>, 3> source_matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    float source_peak = 100;

    // Depth, all optional: the lead view's estimated depth, the other view's own, a retouched one.
    std::optional<DepthTexture> lead_depth, other_depth, retouched_depth;
    // The two views' depth maps on the processor (square grids) and the measured disparity grid.
    std::span<const std::uint8_t> lead_depth_grid, other_depth_grid;
    std::uint32_t lead_grid_side = 0, other_grid_side = 0;
    std::span<const std::uint8_t> measured_disparity;
    std::uint32_t measured_row_width = 0;
    float strength_3d = 0.01f;

    float aspect = 1;  // of the corrected picture, width over height
    FrameTime time;

    // The display: its headroom (above 1: high-range output), the reference white in nits, the
    // two output-mode bytes and the output colour record.
    float display_headroom = 1;
    float reference_white = 100;
    std::uint8_t output_mode_a = 0, output_mode_b = 2;
    std::array<std::byte, 72> output_colour{};
    std::array<float, 3> overlay_anchor{};
};

// The editor's view of the chain, set between frames.
struct EditorFlags {
    bool editor_view = true;     // the editor shows the picture (the whole frame; histograms)
    bool show_original = false;  // develop nothing, keep each eye's turns
    std::optional<std::size_t> selected_local;  // the selected local adjustment
    float depth_tint_amount = 0, depth_tint_level = 0.5f, depth_tint_mix = 0;
    bool overlay = false, overlay_tint = false;
    std::uint8_t stereo_view_mode = 0;  // 0 eyes, 1 anaglyph, 4 difference
    std::uint8_t anaglyph_style = 0;
    float difference_gain = 4;
    bool operator==(const EditorFlags&) const = default;
};

// How often each stage ran since the chain was built: what the change detection saves.
struct PassCounts {
    std::uint64_t extract = 0, analysis = 0, denoise = 0, brush = 0, mask_weights = 0, develop = 0, draft_blit = 0,
                  histogram = 0, overlay = 0, thumbnails = 0, eye_depth = 0;
    bool operator==(const PassCounts&) const = default;
};

// The thumbnail atlas as the UI reads it.
struct ThumbnailAtlasView {
    const gpu::Texture* atlas = nullptr;
    std::size_t tiles = 0;
    std::uint32_t columns = 0, tile_width = 0, tile_height = 0;
    float aspect = 1;
};

// A full-size rendition of every eye for a photo export.
struct EditExport {
    enum class Outcome : std::uint8_t { Done, Retry, Unavailable };
    Outcome outcome = Outcome::Unavailable;
    std::optional<gpu::CommandEncoder> encoder;  // "edit-export", holding the passes
    std::vector<gpu::Texture> eyes;               // "edit-export-eye", in eye order
    std::uint32_t width = 0, height = 0;
};

class EditChainState;
// Retry while an export read-back is in flight, or while the preview has not shown the block the
// export would develop (or shows the original); Unavailable before the chain has rendered a picture.
Result<EditExport> run_edit_export(EditChainState& state);

// The developed pixels of a finished export read-back: per eye, in eye order, width x height
// texels of four half floats (red, green, blue, alpha), rows from the top without padding.
struct ExportPixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::vector<std::uint16_t>> eyes;
};

// Starts reading a done export's eyes back into memory: records their copies after its passes and
// submits its encoder through the chain's queue, without waiting. True when a read-back was
// already in flight; the export's work is then dropped. An error when the copies could not be
// recorded (nothing is then in flight).
Result<bool> export_readback(EditChainState& state, EditExport&& rendition);

// Polls the export read-back without waiting: the pixels once the GPU has finished the copies
// (which empties the slot for the next export), nullopt while they run or when none was started.
std::optional<ExportPixels> take_export_readback(EditChainState& state);

class EditChainState {
public:
    EditChainState(EditChainState&&) noexcept;
    EditChainState& operator=(EditChainState&&) noexcept;
    // Joins the develop-tools thread when it is still running.
    ~EditChainState();

    // The block the edit stack asks for (compile_edit_stack of the editor's stack).
    void set_wanted(const EditParams& params);
    const EditParams& wanted() const;
    void set_editor_flags(const EditorFlags& flags);
    // The brush masks of the stack's local adjustments (their strokes by key), in order.
    void set_brush_items(std::vector<BrushItem> items);
    // The lead view's depth as a grid of disparities (for masks and depth between the eyes).
    void set_depth_source(std::shared_ptr<const DepthSource> source);
    // Thumbnail blocks wanted this frame (one tile each), none for no thumbnails.
    void set_thumbnail_blocks(std::optional<std::vector<EditParams>> blocks);

    // The block the last frame applied.
    const EditParams& applied() const;
    bool in_draft_mode() const;
    bool tools_in_use() const;
    bool has_rendered() const;  // a frame completed since the chain has its targets
    PassCounts pass_counts() const;
    ThumbnailAtlasView thumbnails() const;
    // The histograms of a finished read-back, once per read-back; polls without waiting.
    std::optional<std::vector<EditorHistogram>> take_histograms();

private:
    friend Result<EditChainState> build_edit_chain(gpu::Device& device, const GatedQueue& queue);
    friend Result<bool> edit_chain_run(EditChainState& state, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                                       const EditFrameInputs& inputs);
    friend Result<EditExport> run_edit_export(EditChainState& state);
    friend Result<bool> export_readback(EditChainState& state, EditExport&& rendition);
    friend std::optional<ExportPixels> take_export_readback(EditChainState& state);
    explicit EditChainState(std::unique_ptr<internal::ChainState> state);
    std::unique_ptr<internal::ChainState> state_;
};

// Builds every layout, pipeline, fixed buffer and placeholder that does not depend on a picture's
// size, and starts the "edit-develop-tools" thread (a thread that cannot start builds in place).
Result<EditChainState> build_edit_chain(gpu::Device& device, const GatedQueue& queue);

// Records this frame's edit passes into `encoder`; true when the views' outputs were re-rendered.
// Uploads go through the chain's gated queue, which marks its writes pending.
Result<bool> edit_chain_run(EditChainState& state, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                            const EditFrameInputs& inputs);


}  // namespace nuvra::video::pipeline::edit_chain
