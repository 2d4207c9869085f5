#include "app/render_loop/control/player_requests.h"

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/format/format.h"
#include "ui/toasts/notices.h"

namespace nuvra::app::render_loop::control {
namespace {

using native::shell::PanelKind;
using native::shell::PlayerCommandKind;

constexpr float kNudgeStep = 0.001f;
constexpr float kMaxDepthStrength = 0.02f;
constexpr float kMaxConvergence = 0.2f;
constexpr std::chrono::milliseconds kShortNotice{1500};

// True once per change of `counter` since `seen`.
bool moved(const std::atomic<std::uint32_t>& counter, std::uint32_t& seen) {
    const std::uint32_t now = counter.load();
    if (now == seen) return false;
    seen = now;
    return true;
}

bool in_own_window(const PlayerControl& control, PanelKind panel) {
    return control.panel_in_window[static_cast<std::size_t>(panel)] && !control.panel_windows_hidden;
}

// Closes a panel that the hidden UI would cover; true when it was open.
bool close_for_hiding(std::atomic<bool>& open, const PlayerControl& control, PanelKind panel) {
    if (in_own_window(control, panel)) return false;
    return open.exchange(false);
}

// The kinds a running video export refuses from controller input.
bool refused_during_export(PlayerCommandKind kind) {
    const auto k = static_cast<std::uint8_t>(kind);
    return k == 0 || k == 8 || k == 10 || k >= 15;
}

}  // namespace

PlayerRequestReader::PlayerRequestReader(const PlayerControl& control)
    : escape_seen_(control.escape_requests),
      ui_hide_seen_(control.ui_hide_requests),
      subtitle_cycle_seen_(control.subtitle_cycle_requests),
      view_reset_seen_(control.view_reset_requests) {}

PlayerRequests PlayerRequestReader::take(PlayerControl& control) {
    return {
        .escape = moved(control.escape_requests, escape_seen_),
        .toggle_ui_hidden = moved(control.ui_hide_requests, ui_hide_seen_),
        .cycle_subtitles = moved(control.subtitle_cycle_requests, subtitle_cycle_seen_),
        .reset_view = moved(control.view_reset_requests, view_reset_seen_),
        .frame_steps = control.frame_steps.exchange(0),
        .seek_delta = control.seek_delta.exchange(MediaTime::zero()),
        .item_step = control.item_step.exchange(0),
        .item_step_from_back_seek = control.item_step_from_back_seek.exchange(false),
        .folder_step = control.folder_step.exchange(0),
        .chapter_step = control.chapter_step.exchange(0),
        .disc_menu_request = control.disc_menu_request.exchange(native::shell::DiscMenuRequest::None),
        .start_playlist = control.start_playlist_request.exchange(false),
        .restart = control.restart_request.exchange(false),
        .go_to_time = control.go_to_time_request.exchange(false),
    };
}

PlaybackValues read_playback_values(PlayerControl& control) {
    if (control.cannot_pause) control.paused = false;
    const float volume = control.volume;
    return {.volume = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f),
            .muted = control.muted,
            .speed_permille = native::shell::snap_speed(control.speed_permille),
            .paused = control.paused};
}

void publish_player_facts(SharedWindowState& state, const PlayerFacts& facts) {
    PlayerControl& control = state.playback;
    control.position = facts.position;
    control.duration = facts.duration;
    control.playlist_len = facts.playlist_len;
    control.seek_steps_items = facts.seek_steps_items;
    control.seek_steps_playlist = facts.seek_steps_playlist;
    control.pause_applies = facts.pause_applies;
    control.cannot_pause = facts.cannot_pause;
    control.start_playlist_available = facts.start_playlist_available;
    control.restart_available = facts.restart_available;
    control.scene_mode = facts.scene_mode;
    control.stereo_format = facts.stereo_format;
    control.own_zoom_view = facts.own_zoom_view;
    state.view.media_open = facts.media_open;
}

bool apply_depth_nudges(SharedWindowState& state) {
    auto& stereo = state.stereo;
    bool changed = false;
    if (const std::int32_t steps = state.playback.depth_nudge.exchange(0); steps != 0) {
        const float old = stereo.depth_strength;
        const float strength =
            std::min(std::max(0.0f, (std::round(old / kNudgeStep) + static_cast<float>(steps)) * kNudgeStep),
                     kMaxDepthStrength);
        stereo.depth_strength = strength;
        changed |= strength != old;
        const std::string value = ui::trim_decimal(static_cast<double>(strength) * 100.0);
        ui::toasts::push_toast(state.toast_queue, i18n::tr_with_args("toast.depthSet", {{"value", value}}).str(), 0,
                               "depth-key");
    }
    if (const std::int32_t steps = state.playback.convergence_nudge.exchange(0); steps != 0) {
        const float old = stereo.convergence;
        const float convergence = std::clamp((std::round(old / kNudgeStep) + static_cast<float>(steps)) * kNudgeStep,
                                             -kMaxConvergence, kMaxConvergence);
        stereo.convergence = convergence;
        changed |= convergence != old;
        const std::string value = ui::format_convergence_percent(convergence);
        state.toast_queue.push({.text = i18n::tr_with_args("toast.convergenceSet", {{"value", value}}).str(),
                                .id = "convergence-key",
                                .duration = kShortNotice});
    }
    return changed;
}

void toggle_ui_hidden(SharedWindowState& state, UiHideMemory& memory) {
    PlayerControl& control = state.playback;
    const bool hiding = !state.ui.ui_hidden;
    state.ui.ui_hidden = hiding;
    if (hiding) {
        memory.settings = close_for_hiding(control.settings_open, control, PanelKind::Settings);
        memory.playlist = close_for_hiding(control.playlist_open, control, PanelKind::Playlist);
        memory.subtitle_lines = close_for_hiding(control.subtitle_lines_open, control, PanelKind::SubtitleLines);
        // Urgent: it shows while the UI it announces is hidden, beside any three other toasts.
        state.toast_queue.push(
            {.text = i18n::tr("overlay.uiHidden").str(), .id = "ui-lock", .urgent = true, .duration = kShortNotice});
        return;
    }
    if (std::exchange(memory.settings, false)) control.settings_open = true;
    if (std::exchange(memory.playlist, false)) control.playlist_open = true;
    if (std::exchange(memory.subtitle_lines, false)) control.subtitle_lines_open = true;
}

void apply_controller_commands(std::span<const PlayerCommand> commands, SharedWindowState& state,
                               native::shell::Win32Shell& shell, bool export_running) {
    for (const PlayerCommand& command : commands) {
        if (export_running && refused_during_export(command.kind)) {
            ui::toasts::toast_video_export_unavailable(state.toast_queue);
            continue;
        }
        native::shell::apply_player_command(command, state, shell);
    }
}

}  // namespace nuvra::app::render_loop::control
