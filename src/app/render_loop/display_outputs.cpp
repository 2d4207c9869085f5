#include "app/render_loop/internal/display_outputs.h"

#include <fmt/format.h>

#include "app/render_loop/internal/composition.h"
#include "app/render_loop/internal/loop_state.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
using settings::OutputMode;
using native::shell::OutputFallback;
constexpr std::uint8_t kErrorToast = 1, kNoticeToast = 0;

OutputMode asked_output_mode(const LoopState& loop) {
    const auto& output = loop.state.output;
    return output.fullscreen ? output.fullscreen_output_mode.load() : output.output_mode.load();
}

void toast(LoopState& loop, const char* key, std::uint8_t kind, std::string_view id) {
    ui::toasts::push_toast(loop.state.toast_queue, i18n::tr(key).str(), kind, id);
}

// The window side's refusals of Leia SR fullscreen, as notices.
void show_leia_notice(LoopState& loop) {
    using native::shell::LeiaRefusal;
    switch (loop.state.output.leia_refusal.exchange(LeiaRefusal::None)) {
        case LeiaRefusal::RuntimeMissing: toast(loop, "toast.leiaRuntimeMissing", kErrorToast, "leia-session"); break;
        case LeiaRefusal::LockUnusable: toast(loop, "toast.leiaNoDisplay", kErrorToast, "leia-session"); break;
        case LeiaRefusal::NoDisplay: toast(loop, "toast.leiaResolutionUnavailable", kErrorToast, "leia-session"); break;
        case LeiaRefusal::StereoWebcam: toast(loop, "toast.leiaEyeTrackerBlocked", kNoticeToast, "leia-session"); break;
        case LeiaRefusal::None: break;
    }
}

void stop_katanga(LoopState& loop) {
    DisplayOutputs& outputs = loop.outputs;
    if (!outputs.katanga) return;
    outputs.katanga->publisher.reset();
    outputs.katanga->ring.release(loop.gpu->queue.queue());
    outputs.katanga.reset();
    NUVRA_LOG_INFO(kLogTarget, "katanga: session ended");
}

void leave_katanga(LoopState& loop, const std::string& reason) {
    stop_katanga(loop);
    NUVRA_LOG_ERROR(kLogTarget, "katanga: hand-off stopped - {}; showing the flat picture", reason);
    toast(loop, "toast.katangaFailed", kErrorToast, "katanga-session");
    loop.state.output.output_fallback = OutputFallback::Katanga;
}

Result<KatangaSession> start_katanga(LoopState& loop, std::uint32_t width, std::uint32_t height) {
    GpuSetup& gpu = *loop.gpu;
    auto ring = native::display::SharedSbsRing::create(gpu.device, width, height, gpu.surface_choice.format.format);
    if (!ring) return std::unexpected(ring.error());
    auto consumer = ring->take_consumer();
    auto publisher = native::display::KatangaPublisher::start(
        {.ring = std::move(*consumer), .device = &gpu.device, .queue = gpu.queue, .eye_width = width / 2, .eye_height = height});
    if (!publisher) {
        ring->release(gpu.queue.queue());
        return std::unexpected(publisher.error());
    }
    return KatangaSession{.ring = std::move(*ring), .publisher = std::move(*publisher), .width = width, .height = height};
}

void run_katanga(LoopState& loop) {
    native::shell::OutputBlock& output = loop.state.output;
    const bool wanted = asked_output_mode(loop) == OutputMode::Katanga;
    if (!wanted && output.output_fallback == OutputFallback::Katanga) output.output_fallback = OutputFallback::None;  // chosen anew next time
    if (!wanted || output.output_fallback == OutputFallback::Katanga) return stop_katanga(loop);
    // The pair is the window's surface: two eyes side by side, each side even.
    const Size2 surface = loop.surface.configured;
    const std::uint32_t width = std::max(2u, surface.width & ~1u), height = std::max(2u, surface.height & ~1u);
    DisplayOutputs& outputs = loop.outputs;
    if (outputs.katanga && (outputs.katanga->width != width || outputs.katanga->height != height)) {
        NUVRA_LOG_INFO_F(kLogTarget,
                         ({{"from", fmt::format("{}x{}", outputs.katanga->width, outputs.katanga->height)},
                           {"to", fmt::format("{}x{}", width, height)}}),
                         "katanga: the presenter's display changed size; restarting the hand-off");
        stop_katanga(loop);
    }
    if (outputs.katanga) return;
    auto session = start_katanga(loop, width, height);
    if (!session) return leave_katanga(loop, session.error().text());
    outputs.katanga = std::move(*session);
    NUVRA_LOG_INFO_F(kLogTarget, ({{"region", fmt::format("{}x{}", width, height)}}), "katanga: session started");
}

// The window side tried the frame-packed route when fullscreen began; a display that takes no
// 3D signal is told once per change.
void watch_frame_packing(LoopState& loop) {
    using native::display::FramePackingMethod;
    const FramePackingMethod outcome = loop.state.output.frame_packing_outcome.load();
    if (std::exchange(loop.outputs.frame_packing_seen, outcome) == outcome) return;
    if (outcome == FramePackingMethod::NotPossible || outcome == FramePackingMethod::CustomRefused ||
        outcome == FramePackingMethod::CustomTakenBack)
        toast(loop, "toast.framePackingNoSignal", kErrorToast, "frame-packing");
}

}  // namespace

OutputMode shown_output_mode(OutputMode asked, OutputMode windowed, bool fullscreen, OutputFallback output_fallback,
                             bool frame_packing_refused) {
    if ((asked == OutputMode::LeiaSr && output_fallback == OutputFallback::LeiaSr) ||
        (asked == OutputMode::Katanga && output_fallback == OutputFallback::Katanga))
        return OutputMode::MonoLeft;
    if (fullscreen && asked == OutputMode::FramePacked && frame_packing_refused)
        return windowed == OutputMode::FramePacked ? OutputMode::Sbs : windowed;
    return asked;
}

void run_leia_session(LoopState& loop) {
    show_leia_notice(loop);
    native::shell::OutputBlock& output = loop.state.output;
    if (!output.fullscreen) loop.outputs.leia_left = false;
    const bool wanted = asked_output_mode(loop) == OutputMode::LeiaSr;
    if (!wanted && output.output_fallback == OutputFallback::LeiaSr) output.output_fallback = OutputFallback::None;
    if (!wanted || output.output_fallback == OutputFallback::LeiaSr || loop.outputs.leia_left) return;
    // No SR runtime exists for this platform: the session cannot start.
    NUVRA_LOG_INFO(kLogTarget, "leia: SR Runtime not installed - leaving fullscreen");
    toast(loop, "toast.leiaRuntimeMissing", kErrorToast, "leia-session");
    if (output.fullscreen) {
        loop.outputs.leia_left = true;
        loop.shell.toggle_fullscreen();
    } else {
        output.output_fallback = OutputFallback::LeiaSr;
    }
}

void run_katanga_and_frame_packing(LoopState& loop) {
    run_katanga(loop);
    watch_frame_packing(loop);
}

void produce_ring_frame(LoopState& loop) {
    DisplayOutputs& outputs = loop.outputs;
    if (!outputs.katanga || !loop.frame.submitted) return;  // nothing new was drawn
    native::display::SharedSbsRing& ring = outputs.katanga->ring;
    const auto slot = ring.begin_frame();
    if (!slot) return;  // the consumer or the GPU is behind: this frame is dropped for the hand-off
    GpuSetup& gpu = *loop.gpu;
    auto encoder = gpu.device.create_command_encoder({.label = "ring-frame"});
    if (!encoder) return;
    ComposeContext context = window_compose_context(loop);
    context.timing = nullptr;  // the window's frame keeps the stage times
    if (auto composed = compose_frame(context, *encoder, slot->texture, slot->view, "leia-clear-pass"); !composed) {
        NUVRA_LOG_WARN(kLogTarget, "ring frame not composed: {}", composed.error().text());
        return;
    }
    auto commands = encoder->finish();
    if (!commands) return;
    gpu.queue.submit(std::move(*commands));
    if (ring.publish(slot->index, gpu.queue.queue()))
        outputs.katanga->publisher->set_rendered_size(ring.width(), ring.height());
}

void end_display_outputs(LoopState& loop) {
    if (loop.gpu) stop_katanga(loop);
}

}  // namespace nuvra::app::render_loop::internal
