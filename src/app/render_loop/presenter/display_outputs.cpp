#include "app/render_loop/presenter/display_outputs.h"

#include <fmt/format.h>

#include "app/render_loop/presenter/presenter.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
using settings::OutputMode;
using native::shell::OutputFallback;
constexpr std::uint8_t kErrorToast = 1, kNoticeToast = 0;

OutputMode asked_output_mode(const native::shell::SharedWindowState& state) {
    const auto& output = state.output;
    return output.fullscreen ? output.fullscreen_output_mode.load() : output.output_mode.load();
}

void toast(native::shell::SharedWindowState& state, const char* key, std::uint8_t kind, std::string_view id) {
    ui::toasts::push_toast(state.toast_queue, i18n::tr(key).str(), kind, id);
}

// The window side's refusals of Leia SR fullscreen, as notices.
void show_leia_notice(native::shell::SharedWindowState& state) {
    using native::shell::LeiaRefusal;
    switch (state.output.leia_refusal.exchange(LeiaRefusal::None)) {
        case LeiaRefusal::RuntimeMissing: toast(state, "toast.leiaRuntimeMissing", kErrorToast, "leia-session"); break;
        case LeiaRefusal::LockUnusable: toast(state, "toast.leiaNoDisplay", kErrorToast, "leia-session"); break;
        case LeiaRefusal::NoDisplay: toast(state, "toast.leiaResolutionUnavailable", kErrorToast, "leia-session"); break;
        case LeiaRefusal::StereoWebcam: toast(state, "toast.leiaEyeTrackerBlocked", kNoticeToast, "leia-session"); break;
        case LeiaRefusal::None: break;
    }
}

void stop_katanga(DisplayOutputs& outputs, const GpuSetup& gpu) {
    if (!outputs.katanga) return;
    outputs.katanga->stop(gpu.queue.queue());
    outputs.katanga.reset();
    NUVRA_LOG_INFO(kLogTarget, "katanga: session ended");
}

void leave_katanga(DisplayOutputs& outputs, const GpuSetup& gpu, native::shell::SharedWindowState& state,
                   const std::string& reason) {
    stop_katanga(outputs, gpu);
    NUVRA_LOG_ERROR(kLogTarget, "katanga: hand-off stopped - {}; showing the flat picture", reason);
    toast(state, "toast.katangaFailed", kErrorToast, "katanga-session");
    state.output.output_fallback = OutputFallback::Katanga;
}


void run_katanga(Presenter& presenter, native::shell::SharedWindowState& state) {
    native::shell::OutputBlock& output = state.output;
    DisplayOutputs& outputs = presenter.outputs;
    GpuSetup& gpu = *presenter.gpu;
    const bool wanted = asked_output_mode(state) == OutputMode::Katanga;
    if (!wanted && output.output_fallback == OutputFallback::Katanga) output.output_fallback = OutputFallback::None;  // chosen anew next time
    if (!wanted || output.output_fallback == OutputFallback::Katanga) return stop_katanga(outputs, gpu);
    // The pair is the window's surface: two eyes side by side, each side even.
    const Size2 surface = presenter.surface.configured;
    const std::uint32_t width = std::max(2u, surface.width & ~1u), height = std::max(2u, surface.height & ~1u);
    if (outputs.katanga && (outputs.katanga->width() != width || outputs.katanga->height() != height)) {
        NUVRA_LOG_INFO_F(kLogTarget,
                         ({{"from", fmt::format("{}x{}", outputs.katanga->width(), outputs.katanga->height())},
                           {"to", fmt::format("{}x{}", width, height)}}),
                         "katanga: the presenter's display changed size; restarting the hand-off");
        stop_katanga(outputs, gpu);
    }
    if (outputs.katanga) return;
    auto session = native::display::KatangaSession::start(gpu.device, gpu.queue, width, height, gpu.surface_choice.format.format);
    if (!session) return leave_katanga(outputs, gpu, state, session.error().text());
    outputs.katanga = std::move(*session);
    NUVRA_LOG_INFO_F(kLogTarget, ({{"region", fmt::format("{}x{}", width, height)}}), "katanga: session started");
}

// The window side tried the frame-packed route when fullscreen began; a display that takes no
// 3D signal is told once per change.
void watch_frame_packing(DisplayOutputs& outputs, native::shell::SharedWindowState& state) {
    using native::display::FramePackingMethod;
    const FramePackingMethod outcome = state.output.frame_packing_outcome.load();
    if (std::exchange(outputs.frame_packing_seen, outcome) == outcome) return;
    if (outcome == FramePackingMethod::NotPossible || outcome == FramePackingMethod::CustomRefused ||
        outcome == FramePackingMethod::CustomTakenBack)
        toast(state, "toast.framePackingNoSignal", kErrorToast, "frame-packing");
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

void run_leia_session(DisplayOutputs& outputs, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state) {
    show_leia_notice(state);
    native::shell::OutputBlock& output = state.output;
    if (!output.fullscreen) outputs.leia_left = false;
    const bool wanted = asked_output_mode(state) == OutputMode::LeiaSr;
    if (!wanted && output.output_fallback == OutputFallback::LeiaSr) output.output_fallback = OutputFallback::None;
    if (!wanted || output.output_fallback == OutputFallback::LeiaSr || outputs.leia_left) return;
    // No SR runtime exists for this platform: the session cannot start.
    NUVRA_LOG_INFO(kLogTarget, "leia: SR Runtime not installed - leaving fullscreen");
    toast(state, "toast.leiaRuntimeMissing", kErrorToast, "leia-session");
    if (output.fullscreen) {
        outputs.leia_left = true;
        shell.toggle_fullscreen();
    } else {
        output.output_fallback = OutputFallback::LeiaSr;
    }
}

void run_katanga_and_frame_packing(Presenter& presenter, native::shell::SharedWindowState& state) {
    run_katanga(presenter, state);
    watch_frame_packing(presenter.outputs, state);
}

void produce_ring_frame(Presenter& presenter, const FrameFacts& frame, const UiDraw& ui) {
    DisplayOutputs& outputs = presenter.outputs;
    if (!outputs.katanga || !frame.submitted) return;  // nothing new was drawn
    native::display::KatangaSession& session = *outputs.katanga;
    const auto slot = session.begin_frame();
    if (!slot) return;  // the consumer or the GPU is behind: this frame is dropped for the hand-off
    GpuSetup& gpu = *presenter.gpu;
    auto encoder = gpu.device.create_command_encoder({.label = "ring-frame"});
    if (!encoder) return;
    // The window's frame keeps the stage times.
    ComposeContext context = window_compose_context(presenter, frame, ui, nullptr);
    if (auto composed = compose_frame(context, *encoder, slot->texture, slot->view, "leia-clear-pass"); !composed) {
        NUVRA_LOG_WARN(kLogTarget, "ring frame not composed: {}", composed.error().text());
        return;
    }
    auto commands = encoder->finish();
    if (!commands) return;
    gpu.queue.submit(std::move(*commands));
    if (auto published = session.publish(slot->index, gpu.queue.queue()); !published)
        NUVRA_LOG_ERROR(kLogTarget, "ring output: signal: {}", published.error().text());
}

void end_display_outputs(Presenter& presenter) {
    if (presenter.gpu) stop_katanga(presenter.outputs, *presenter.gpu);
}

}  // namespace nuvra::app::render_loop::presenter
