// The composition of one frame into a target, common to the window and to a ring's hand-off
// texture: the picture (the video pipeline's output once it exists; meanwhile an RGBA picture
// through the passthrough, else opaque black), the veil over it, then the per-eye UI canvases
// emptied for the UI with the logo's uniforms written. Render thread.
#pragma once

#include <string_view>

#include "app/render_loop/internal/frame_input.h"
#include "app/render_loop/internal/ui_gpu.h"
#include "app/render_loop/internal/veil.h"
#include "app/render_loop/internal/video_output.h"
#include "gpu/queue_gate/queue_gate.h"
#include "native/shell/render_facts.h"
#include "ui/renderer/renderer.h"

namespace nuvra::app::render_loop::internal {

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
    native::shell::FrameTimingBlock* timing = nullptr;  // stage times, when given
    gpu::GpuPassTimer* pass_timer = nullptr;  // times the video passes while the frame is timed
};

// The composition of the window's frame: the loop's picture, veil and UI, with the window's stage times.
ComposeContext window_compose_context(LoopState& loop);

// Records the composition into `encoder` over `target` (its texture and view); `clear_label` names
// the pass that clears the target when nothing else draws it.
Result<void> compose_frame(ComposeContext& context, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                           const gpu::TextureView& target_view, std::string_view clear_label);

}  // namespace nuvra::app::render_loop::internal
