// The loop's own phases of one iteration besides the composition: the loop head and tail (stall
// watch and pacing), the display and surface changes, the output sessions' queued toasts, the
// requests taken for the render side and the frame activity verdict.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <fmt/core.h>

#include "app/render_loop/internal/media.h"
#include "app/render_loop/internal/audio_output.h"
#include "app/render_loop/internal/external_audio.h"
#include "app/render_loop/internal/pending_phases.h"
#include "app/render_loop/internal/phases.h"
#include "app/render_loop/internal/update_notice.h"
#include "gpu/display_color.h"
#include "launch/launch.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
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

void update_frame_cap(LoopState& loop) {
    const float raw = loop.shell.refresh_rate_hz();
    if (loop.composition.presented_last_iteration && loop.composition.last_present)
        loop.state.render.timing.store(
            Stage::Post, std::chrono::duration<float, std::milli>(Clock::now() - *loop.composition.last_present).count());
    if (!loop.pacer.update_frame_cap(raw)) return;
    const float cap = *loop.pacer.frame_cap();
    loop.state.render.frame_period_ms = 1000.0f / cap;
    NUVRA_LOG_INFO(kLogTarget, "render-loop: frame cap target {} Hz (raw query = {} Hz)", cap, raw);
}

std::string luminance_text(std::optional<float> sdr_white, std::optional<float> peak) {
    if (!sdr_white && !peak) return "none";
    return fmt::format("white {} nits, peak {} nits", sdr_white ? fmt::format("{}", *sdr_white) : "unknown",
                       peak ? fmt::format("{}", *peak) : "unknown");
}

// A changed HDR state or depth chooses the surface again; changed luminance rescales the UI.
void check_display(LoopState& loop) {
    SurfaceState& surface = loop.surface;
    const std::uint32_t generation = loop.shell.display_generation();
    const auto now = Clock::now();
    if (generation == surface.display_generation && surface.last_display_check &&
        now - *surface.last_display_check < kDisplayCheckEvery)
        return;
    surface.display_generation = generation;
    surface.last_display_check = now;
    GpuSetup& gpu = *loop.gpu;
    const DisplayColourFacts facts = display_colour_facts(loop.shell.display_colour(), gpu::force_sdr());
    if (facts.hdr_capable != gpu.display_colour.hdr_capable || facts.bits != gpu.display_colour.bits) {
        const auto caps = gpu.surface.capabilities(gpu.instance.adapters()[gpu.adapter_index]);
        const auto choice = choose_surface_mode(facts, caps.formats, !gpu::force_8bit_output());
        NUVRA_LOG_INFO(kLogTarget, "display changed (hdr {}, {} bits per color): surface {} -> {}", facts.hdr_capable == true,
                       facts.bits ? fmt::format("{}", *facts.bits) : "unknown", gpu::format_name(gpu.surface_choice.format.format),
                       choice ? gpu::format_name(choice->format.format) : "none");
        gpu.display_colour = facts;
        if (choice && !(*choice == gpu.surface_choice)) {
            gpu.surface_choice = *choice;
            surface.reconfigure_pending = !reconfigure_surface(loop, surface.configured);
            if (loop.ui_gpu) {
                loop.ui_gpu->holds_hdr = choice->holds_hdr();
                (void)loop.ui_gpu->canvases.ensure(gpu.device, choice->format.format, surface.configured.width,
                                                   surface.configured.height);
                if (auto rebuilt = create_ui_pipelines(*loop.ui_gpu, gpu.device, choice->format.format,
                                                       choice->white_scale(), loop.state.render.glass_backdrop_off);
                    !rebuilt)
                    NUVRA_LOG_WARN(kLogTarget, "UI pipelines not rebuilt: {}", rebuilt.error().text());
            }
            if (loop.ui_renderer)
                if (auto rebuilt = loop.ui_renderer->rebuild_pipelines(gpu.device, ui_surface_of(*choice)); !rebuilt)
                    NUVRA_LOG_WARN(kLogTarget, "UI renderer pipelines not rebuilt: {}", rebuilt.error().text());
        }
    }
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
    if (loop.ui_gpu && loop.ui_gpu->compositor) write_compositor_white(*loop.ui_gpu->compositor, gpu.queue, white);
}

}  // namespace

bool reconfigure_surface(LoopState& loop, Size2 size) {
    native::shell::RenderFactsBlock& render = loop.state.render;
    if (!park_headset_loop(render)) return false;
    const bool configured = configure_surface(*loop.gpu, size.width, size.height);
    render.xr_park_request = false;
    if (!configured) return false;
    loop.surface.configured = {std::max(size.width, 1u), std::max(size.height, 1u)};
    loop.surface.reconfigure_pending = false;
    loop.composition.redraw_owed = true;  // the new swap chain holds no picture yet
    return true;
}

void loop_head(LoopState& loop) {
    const auto now = Clock::now();
    if (auto stalled = loop.pacer.head(now, loop.state.render.timing, loop.own_phases)) log_stall(*stalled);
    loop.state.render.loop_frame_ms = loop.pacer.last_frame_ms();
    loop.own_phases = {};
    loop.composition.presented_last_iteration = loop.frame.submitted;
    loop.frame = {};
}

void follow_display_and_surface(LoopState& loop) {
    pending::choose_image_profile(loop);
    // Without a compositor an uncovered window shows nothing until it is drawn again.
    const std::uint32_t paints = loop.state.window.paint_requests;
    if (std::exchange(loop.surface.paint_requests_seen, paints) != paints) loop.composition.redraw_owed = true;
    // The window side waits a moment for a frame at a new size; a frame answers it.
    const std::uint32_t resizes = loop.state.window.resize_requests;
    if (std::exchange(loop.surface.resize_requests_seen, resizes) != resizes) loop.composition.redraw_owed = true;
    const Size2 client = client_size(loop);
    if (auto wanted = resize_wanted(client, loop.surface.configured, loop.state.render.xr_loop_running,
                                    loop.surface.pending, Clock::now()))
        if (!reconfigure_surface(loop, *wanted)) loop.surface.reconfigure_pending = true;
    update_frame_cap(loop);
    check_display(loop);
}

void run_output_sessions(LoopState& loop) {
    run_katanga_and_frame_packing(loop);
    pending::watch_openxr_runtime(loop);
    show_update_notice(loop);
    take_external_audio(loop);
    follow_audio_output(loop);
    ui::toasts::drain_toast_queue(loop.state.toast_queue, loop.toasts);
    pending::look_around_with_pointer(loop);
    pending::update_headset_ui_and_present_mode(loop);
}

void keep_render_targets(LoopState& loop) {
    // The video pipeline's packing, output size and render targets; the start screen has none.
    keep_video_output(loop);
    pending::keep_export_preview(loop);
}

void take_requests(LoopState& loop) {
    native::shell::SharedWindowState& state = loop.state;
    // The launch's hidden UI waits for a source: then the lock turns on as the H key would, with
    // its notice and the panels it closes remembered.
    if (loop.media.current && launch::take_hide_ui_at_start() && !state.ui.ui_hidden) {
        state.playback.ui_hide_requests.fetch_add(1);
        NUVRA_LOG_INFO(kLogTarget, "UI Lock turned on as the launch asked");
    }
    dispatch_open_requests(loop);
    take_open_dialog_request(loop);
    const InputSnapshot now = snapshot_input(state);
    if (const std::string changes = describe_input_changes(loop.seen_input, now); !changes.empty())
        NUVRA_LOG_DEBUG(kLogTarget, "render loop saw input: {}", changes);
    loop.seen_input = now;
}

void keep_playlist_order(LoopState& loop) {
    if (!loop.playlist_sorter) return;
    PlaylistSorter& sorter = *loop.playlist_sorter;
    native::shell::PlayerControl& playback = loop.state.playback;
    const std::uint64_t read_before = sorter.files_read();
    if (const auto request = playback.pending_playlist_order.take()) sorter.apply_order_request(*request, loop.playlist);
    const bool was_busy = sorter.is_busy();
    if (sorter.take_sort_results(loop.playlist) || was_busy != sorter.is_busy() || read_before != sorter.files_read())
        loop.composition.redraw_owed = true;
    playback.playlist_order = sorter.mode();
    if (loop.open_first_entry_after_sort && !sorter.is_busy()) {
        loop.playlist.current = 0;
        open_current_entry(loop);
    }
}

void decide_frame_activity(LoopState& loop) {
    FrameFacts& frame = loop.frame;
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
        .seconds_since_loop_start = std::chrono::duration<float>(Clock::now() - loop.loop_start).count()};
    frame.activity = decide_activity(inputs, loop.composition.previous_pulse, loop.composition.redraw_owed);
}

void loop_tail(LoopState& loop) {
    const auto tail_start = Clock::now();
    const GpuSetup& gpu = *loop.gpu;
    if (!loop.frame.submitted && gpu.queue.has_pending_writes()) gpu.queue.flush();
    const auto before_wait = Clock::now();
    const auto sleep = loop.pacer.tail(before_wait, loop.frame.activity.idle_throttle, true, 1);
    if (sleep.count() > 0) loop.timer->sleep(0, static_cast<std::uint32_t>(sleep.count()));
    loop.pacer.after_sleep(Clock::now(), before_wait, loop.state.render.timing);
    loop.own_phases.pacing = loop.pacer.pacing_ms();
    loop.own_phases.tail = std::chrono::duration<float, std::milli>(before_wait - tail_start).count();
}

}  // namespace nuvra::app::render_loop::internal
