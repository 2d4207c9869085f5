// The composition of one frame into a target, common to the window and to a ring's hand-off
// texture: the picture (the video pipeline's output once it exists; meanwhile an RGBA picture
// through the passthrough, else opaque black), the veil over it, then the per-eye UI canvases
// emptied for the UI with the logo's uniforms written. Render thread.
#pragma once

#include <string_view>

#include "app/render_loop/presenter/frame_input.h"
#include "app/render_loop/presenter/ui_gpu.h"
#include "app/render_loop/presenter/veil.h"
#include "app/render_loop/presenter/video_output.h"
#include "gpu/queue_gate/queue_gate.h"
#include "native/shell/render_facts.h"
#include "ui/renderer/logo.h"
#include "ui/renderer/renderer.h"
#include "ui/start_screen/start_screen.h"

namespace nuvra::app::render_loop::presenter {

struct FrameFacts;
struct Presenter;

// The main UI as the composition draws it: the renderer and the context it draws; either may be
// absent (the UI is then not drawn).
struct UiDraw {
    ui::UiRenderer* renderer = nullptr;
    ui::UiContext* context = nullptr;
    const ui::LogoTexture* logo = nullptr;  // the start screen's logo picture
};

struct ComposeContext {
    gpu::Device& device;
    const gpu::queue_gate::GatedQueue& queue;
    VideoOutput* video = nullptr;        // the video pipeline, drawn when it exists
    RgbaPassthrough* picture = nullptr;  // drawn while no video pipeline exists
    VeilLayer* veil = nullptr;
    UiGpuResources* ui = nullptr;
    ui::UiRenderer* ui_renderer = nullptr;  // draws `ui_context` into the canvases
    ui::UiContext* ui_context = nullptr;
    bool canvases_emptied = false;       // the UI phase asked for empty canvases this frame
    float seconds_since_start = 0;       // the logo's time
    ui::LogoRecord logo;                 // the start screen's logo, as the UI pass placed it
    const ui::LogoTexture* logo_texture = nullptr;
    native::shell::FrameTimingBlock* timing = nullptr;  // stage times, when given
    gpu::GpuPassTimer* pass_timer = nullptr;  // times the video passes while the frame is timed
};

// The composition of the window's frame: the presenter's picture and veil and the UI; `timing`
// takes the stage times when given.
ComposeContext window_compose_context(Presenter& presenter, const FrameFacts& frame, UiDraw ui,
                                      native::shell::FrameTimingBlock* timing);

// Records the composition into `encoder` over `target` (its texture and view); `clear_label` names
// the pass that clears the target when nothing else draws it.
Result<void> compose_frame(ComposeContext& context, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                           const gpu::TextureView& target_view, std::string_view clear_label);

}  // namespace nuvra::app::render_loop::presenter
