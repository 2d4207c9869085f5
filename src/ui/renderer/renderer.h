// The UI renderer: the GPU half of a UI context. Built once on the render thread (with the icon
// masks of the "icon-atlas" prefetch), it uploads each frame's instance lists and per-eye
// uniforms and records one pass per eye that draws the ten layers in order into that eye's UI
// canvas: per layer shapes, the preview tile, icons and text, each one instanced draw. The
// canvases hold premultiplied colour; the render loop lays them over the picture. Depends on gpu,
// the UI context and its text engine. Render thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"
#include "ui/baked/baked.h"
#include "ui/context.h"
#include "ui/renderer/surface.h"
#include "ui/tween.h"

namespace nuvra::ui {

class BackdropBlur;
using GatedQueue = gpu::queue_gate::GatedQueue;

class UiRenderer {
public:
    // Every GPU object of the renderer, with the icon masks uploaded (all mip levels) and the
    // pipelines built for `surface`. The error names the object that could not be made.
    static Result<UiRenderer> create(gpu::Device& device, const GatedQueue& queue, const SurfaceDescription& surface,
                                     const baked::IconAtlas& icons);

    UiRenderer(UiRenderer&&) noexcept;
    UiRenderer& operator=(UiRenderer&&) noexcept;
    ~UiRenderer();

    // On a change of the surface's format or colour space: every pipeline again (the old ones are
    // released) and the HDR white scale recomputed. Nothing changes when a pipeline fails.
    Result<void> rebuild_pipelines(gpu::Device& device, const SurfaceDescription& surface);
    const SurfaceDescription& surface() const;
    float hdr_white_scale() const;

    // The 160 x 90 preview tile ("ui-thumbnail-tile", Rgba8Unorm) its users write.
    const gpu::Texture& preview_tile() const;
    // The picture of one of the renderer's own batches (picture_batch::Own, or OwnLinear for a
    // picture in linear light); none stops that batch. The view must outlive its binding.
    void set_batch_picture(std::uint8_t batch, const gpu::TextureView* view);
    // The texture of a thumbnail atlas (thumb_atlas::Line or File); empty until its first upload.
    const gpu::Texture& thumb_texture(std::size_t atlas) const;

    struct State;
    State& state() { return *state_; }
    const State& state() const { return *state_; }

private:
    explicit UiRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// What the render loop hands `ui_frame_draw` each frame.
struct UiFrameDraw {
    gpu::Device& device;
    const GatedQueue& queue;
    gpu::CommandEncoder& encoder;
    UiContext& ctx;
    Instant now{};
    const gpu::TextureView* left = nullptr;  // the per-eye UI canvases (mip 0), cleared already
    const gpu::TextureView* right = nullptr;
    BackdropBlur* blur = nullptr;                   // none: glass panels show their tint alone
    const gpu::Texture* backdrop_source = nullptr;  // the frame as drawn so far, for the blur
    std::uint32_t width = 0, height = 0;            // the source's size
    float eye_separation = 0;
    std::uint32_t packing = 0;  // backdrop packing (see backdrop_transforms)
    bool is_packed = false;
    std::uint8_t left_mirror = 0, right_mirror = 0;
    bool is_backdrop_wanted = false;
    bool is_backdrop_suppressed = false;  // a state of the loop that keeps the glass clear
    bool is_forced = false;  // draw even when nothing was recorded
    bool may_skip = true;
};

// The frame's UI into the two canvases: the backdrop's fade (200 ms towards wanted and not
// suppressed), the uploads, the backdrop blur when a glass panel shows any of it, then one pass
// per eye. True when the passes
// ran (the caller composites the canvases only then); false when the UI is hidden or, with
// skipping allowed, nothing was recorded. Afterwards the glyph atlas forgets this frame's uses
// and the shaping cache ages. An error means a GPU object could not be made.
Result<bool> ui_frame_draw(UiRenderer& renderer, const UiFrameDraw& frame);

// The steps of `ui_frame_draw`. `prepare_ui_draw`: false, uploading nothing and emptying every
// list, when the UI is hidden (the context accepts no focus targets) and shows no urgent notice
// on the toast layer (a hidden UI keeps that layer alone); else the focus ring is added and every
// list and the text of both eyes uploaded.
Result<bool> prepare_ui_draw(UiRenderer& renderer, UiContext& ctx, gpu::Device& device, const GatedQueue& queue,
                             float eye_separation, std::uint32_t packing, bool is_packed, std::uint8_t left_mirror,
                             std::uint8_t right_mirror, float backdrop_amount);
// One pass ("ui-pass-left" / "ui-pass-right") that keeps the target's contents and draws the
// prepared layers of `eye` (0 left, 1 right) into it.
void ui_eye_pass(const UiRenderer& renderer, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                 std::uint8_t eye);
// Whether the prepared frame draws anything at all.
bool ui_has_drawing(const UiRenderer& renderer);
// The end-of-frame upkeep of the text engine (glyph marks, shaping cache).
void ui_text_trim(UiRenderer& renderer, UiContext& ctx);

}  // namespace nuvra::ui
