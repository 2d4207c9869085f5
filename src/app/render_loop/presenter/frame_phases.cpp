// The presenter's phases of one iteration besides the composition: the loop head and tail (stall
// watch and pacing), the display and surface changes and the frame activity verdict.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <fmt/core.h>

#include "app/render_loop/presenter/presenter.h"
#include "gpu/display_color.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;
using Stage = native::shell::FrameTimingBlock::Stage;

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr auto kDisplayCheckEvery = 100ms;
constexpr auto kParkWait = 100ms;

void log_stall(const StallSummary& s) {
    const PhaseTimes& w = s.worst;
    NUVRA_LOG_DEBUG_F(kLogTarget,
                      ({{"stalls", s.stalls},
                        {"worst_ms", s.worst_ms},
                        {"accounted_ms", s.accounted_ms},
                        {"unaccounted_ms", s.unaccounted_ms},
                        {"top_ms", round_ms(w.top)},
                        {"pre_render_ms", round_ms(w.pre_render)},
                        {"encode_ms", round_ms(w.encode)},
                        {"ui_ms", round_ms(w.ui)},
                        {"submit_ms", round_ms(w.submit)},
                        {"present_ms", round_ms(w.present)},
                        {"post_ms", round_ms(w.post)},
                        {"pacing_ms", round_ms(w.pacing)},
                        {"idle_ms", round_ms(w.idle)},
                        {"tail_ms", round_ms(w.tail)},
                        {"gate_ms", round_ms(w.gate)}}),
                      "render loop stalled");
}

// The headset's frame loop parks before a surface change, so that it does not present
// meanwhile; false when it did not park in time (the caller tries again on a later frame).
bool park_headset_loop(native::shell::RenderFactsBlock& render) {
    if (!render.xr_loop_running) return true;
    render.xr_parked = false;
    render.xr_park_request = true;
    const auto deadline = Clock::now() + kParkWait;
    while (!render.xr_parked) {
        if (Clock::now() >= deadline) {
            NUVRA_LOG_WARN(kLogTarget, "xr frame loop did not park - deferring surface reconfigure");
            render.xr_park_request = false;
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void update_frame_cap(Presenter& presenter, native::shell::Win32Shell& shell, native::shell::RenderFactsBlock& render) {
    const float raw = shell.refresh_rate_hz();
    const CompositionState& composition = presenter.composition;
    if (composition.presented_last_iteration && composition.last_present)
        render.timing.store(Stage::Post,
                            std::chrono::duration<float, std::milli>(Clock::now() - *composition.last_present).count());
    if (!presenter.pacer.update_frame_cap(raw)) return;
    const float cap = *presenter.pacer.frame_cap();
    render.frame_period_ms = 1000.0f / cap;
    NUVRA_LOG_INFO(kLogTarget, "render-loop: frame cap target {} Hz (raw query = {} Hz)", cap, raw);
}

std::string luminance_text(std::optional<float> sdr_white, std::optional<float> peak) {
    if (!sdr_white && !peak) return "none";
    return fmt::format("white {} nits, peak {} nits", sdr_white ? fmt::format("{}", *sdr_white) : "unknown",
                       peak ? fmt::format("{}", *peak) : "unknown");
}

// A new surface format: the surface is configured again and the UI's pipelines are rebuilt for it.
void change_surface_format(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state,
                           ui::UiRenderer* ui_renderer, const SurfaceChoice& choice) {
    GpuSetup& gpu = *presenter.gpu;
    SurfaceState& surface = presenter.surface;
    gpu.surface_choice = choice;
    surface.reconfigure_pending = !reconfigure_surface(presenter, frame, state, surface.configured);
    if (presenter.ui_gpu) {
        presenter.ui_gpu->holds_hdr = choice.holds_hdr();
        (void)presenter.ui_gpu->canvases.ensure(gpu.device, choice.format.format, surface.configured.width,
                                                surface.configured.height);
        if (auto rebuilt = create_ui_pipelines(*presenter.ui_gpu, gpu.device, choice.format.format, choice.white_scale(),
                                               state.render.glass_backdrop_off);
            !rebuilt)
            NUVRA_LOG_WARN(kLogTarget, "UI pipelines not rebuilt: {}", rebuilt.error().text());
    }
    if (ui_renderer)
        if (auto rebuilt = ui_renderer->rebuild_pipelines(gpu.device, ui_surface_of(choice)); !rebuilt)
            NUVRA_LOG_WARN(kLogTarget, "UI renderer pipelines not rebuilt: {}", rebuilt.error().text());
}

// A changed HDR state or depth chooses the surface again.
void follow_display_colour(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state,
                           ui::UiRenderer* ui_renderer, const DisplayColourFacts& facts) {
    GpuSetup& gpu = *presenter.gpu;
    if (facts.hdr_capable == gpu.display_colour.hdr_capable && facts.bits == gpu.display_colour.bits) return;
    const auto caps = gpu.surface.capabilities(gpu.instance.adapters()[gpu.adapter_index]);
    const auto choice = choose_surface_mode(facts, caps.formats, !gpu::force_8bit_output());
    NUVRA_LOG_INFO(kLogTarget, "display changed (hdr {}, {} bits per color): surface {} -> {}", facts.hdr_capable == true,
                   facts.bits ? fmt::format("{}", *facts.bits) : "unknown", gpu::format_name(gpu.surface_choice.format.format),
                   choice ? gpu::format_name(choice->format.format) : "none");
    gpu.display_colour = facts;
    if (choice && !(*choice == gpu.surface_choice)) change_surface_format(presenter, frame, state, ui_renderer, *choice);
}

// Changed luminance rescales the UI.
void follow_display_luminance(Presenter& presenter, const DisplayColourFacts& facts) {
    SurfaceState& surface = presenter.surface;
    if (facts.sdr_white == surface.sdr_white_nits && facts.peak == surface.peak_nits) return;
    const float white = white_scale_for(facts.sdr_white);
    const float room_before = surface.peak_nits && surface.sdr_white_nits ? *surface.peak_nits / *surface.sdr_white_nits : 1.0f;
    const float room = facts.peak && facts.sdr_white ? *facts.peak / *facts.sdr_white : 1.0f;
    const bool appeared_or_went = (facts.sdr_white || facts.peak) != (surface.sdr_white_nits || surface.peak_nits);
    const std::string line = fmt::format("display luminance changed: {} -> {} (white scale {} -> {}, room {} -> {})",
                                         luminance_text(surface.sdr_white_nits, surface.peak_nits),
                                         luminance_text(facts.sdr_white, facts.peak), surface.white_scale, white,
                                         room_before, room);
    if (appeared_or_went) NUVRA_LOG_INFO(kLogTarget, "{}", line);
    else NUVRA_LOG_DEBUG(kLogTarget, "{}", line);
    surface.sdr_white_nits = facts.sdr_white;
    surface.peak_nits = facts.peak;
    surface.white_scale = white;
    if (presenter.ui_gpu && presenter.ui_gpu->compositor)
        write_compositor_white(*presenter.ui_gpu->compositor, presenter.gpu->queue, white);
}

// The display is looked at when the window reports a change, else every 100 ms.
void check_display(Presenter& presenter, FrameFacts& frame, native::shell::Win32Shell& shell,
                   native::shell::SharedWindowState& state, ui::UiRenderer* ui_renderer) {
    SurfaceState& surface = presenter.surface;
    const std::uint32_t generation = shell.display_generation();
    const auto now = Clock::now();
    if (generation == surface.display_generation && surface.last_display_check &&
        now - *surface.last_display_check < kDisplayCheckEvery)
        return;
    surface.display_generation = generation;
    surface.last_display_check = now;
    const DisplayColourFacts facts = display_colour_facts(shell.display_colour(), gpu::force_sdr());
    follow_display_colour(presenter, frame, state, ui_renderer, facts);
    follow_display_luminance(presenter, facts);
}

}  // namespace

Size2 client_size(const native::shell::SharedWindowState& state) {
    const Extent size = state.window.client_size;
    if (state.window.client_size_zero) return {};
    return {size.width, size.height};
}

bool reconfigure_surface(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state, Size2 size) {
    native::shell::RenderFactsBlock& render = state.render;
    if (!park_headset_loop(render)) return false;
    const bool configured = configure_surface(*presenter.gpu, size.width, size.height);
    render.xr_park_request = false;
    if (!configured) return false;
    presenter.surface.configured = {std::max(size.width, 1u), std::max(size.height, 1u)};
    presenter.surface.reconfigure_pending = false;
    frame.redraw_owed = true;  // the new swap chain holds no picture yet
    return true;
}

void loop_head(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state) {
    const auto now = Clock::now();
    if (auto stalled = presenter.pacer.head(now, state.render.timing, presenter.own_phases)) log_stall(*stalled);
    state.render.loop_frame_ms = presenter.pacer.last_frame_ms();
    presenter.own_phases = {};
    presenter.composition.presented_last_iteration = frame.submitted;
    frame.begin_iteration();
}

void follow_display_and_surface(Presenter& presenter, FrameFacts& frame, native::shell::Win32Shell& shell,
                                native::shell::SharedWindowState& state, ui::UiRenderer* ui_renderer) {
    SurfaceState& surface = presenter.surface;
    // Without a compositor an uncovered window shows nothing until it is drawn again.
    const std::uint32_t paints = state.window.paint_requests;
    if (std::exchange(surface.paint_requests_seen, paints) != paints) frame.redraw_owed = true;
    // The window side waits a moment for a frame at a new size; a frame answers it.
    const std::uint32_t resizes = state.window.resize_requests;
    if (std::exchange(surface.resize_requests_seen, resizes) != resizes) frame.redraw_owed = true;
    const Size2 client = client_size(state);
    if (auto wanted = resize_wanted(client, surface.configured, state.render.xr_loop_running, surface.pending, Clock::now()))
        if (!reconfigure_surface(presenter, frame, state, *wanted)) surface.reconfigure_pending = true;
    update_frame_cap(presenter, shell, state.render);
    check_display(presenter, frame, shell, state, ui_renderer);
}

void decide_frame_activity(FrameFacts& frame, CompositionState& composition, const FrameClock& clock) {
    const ActivityInputs inputs{
        .ui_active = frame.ui_active,
        .picture_changed = frame.picture_changed,
        .source_in_motion = frame.source_in_motion,
        .video_playing = frame.video_playing,
        .start_screen_up = frame.start_screen_up,
        .overlay_shown = frame.overlay_shown,
        .leia_session = false,
        .export_running = false,
        .export_settled = true,
        .seconds_since_loop_start = std::chrono::duration<float>(Clock::now() - clock.loop_start).count()};
    frame.activity = decide_activity(inputs, composition.previous_pulse, frame.redraw_owed);
}

void loop_tail(Presenter& presenter, const FrameFacts& frame, native::shell::SharedWindowState& state) {
    const auto tail_start = Clock::now();
    const GpuSetup& gpu = *presenter.gpu;
    if (!frame.submitted && gpu.queue.has_pending_writes()) gpu.queue.flush();
    const auto before_wait = Clock::now();
    const auto sleep = presenter.pacer.tail(before_wait, frame.activity.idle_throttle, true, 1);
    if (sleep.count() > 0) presenter.timer->sleep(0, static_cast<std::uint32_t>(sleep.count()));
    presenter.pacer.after_sleep(Clock::now(), before_wait, state.render.timing);
    presenter.own_phases.pacing = presenter.pacer.pacing_ms();
    presenter.own_phases.tail = std::chrono::duration<float, std::milli>(before_wait - tail_start).count();
}

}  // namespace nuvra::app::render_loop::presenter
