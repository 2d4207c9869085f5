#include "native/shell/player_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

#include "i18n/i18n.h"
#include "native/shell/win32_shell.h"

namespace nuvra::native::shell {
namespace {

constexpr MediaTime kStepBackWindow = std::chrono::seconds(3);
constexpr float kZoomEpsilon = 1.1920929e-7f;

void toggle(std::atomic<bool>& flag) { flag.store(!flag.load()); }
// An atomic exclusive-or with 1: two flips racing from two threads both take effect.
void flip(std::atomic<bool>& flag) {
    bool current = flag.load();
    while (!flag.compare_exchange_weak(current, !current)) {
    }
}

// A panel command acts while the UI shows, or on a panel that sits in its own shown window.
bool panel_allowed(const SharedWindowState& state, PanelKind panel) {
    const PlayerControl& control = state.playback;
    return !state.ui.ui_hidden ||
           (control.panel_in_window[static_cast<std::size_t>(panel)] && !control.panel_windows_hidden);
}

void toggle_play(PlayerControl& control) {
    if (control.pause_applies) flip(control.paused);
    else if (control.start_playlist_available) control.start_playlist_request = true;
    else if (control.restart_available) control.restart_request = true;
}

void toggle_subtitle_lines(PlayerControl& control) {
    if (control.subtitle_lines_folded.exchange(false)) control.subtitle_lines_open = true;
    else flip(control.subtitle_lines_open);
}

void seek_by(PlayerControl& control, std::int64_t seconds) {
    if (control.seek_steps_items) {
        control.item_step = static_cast<std::int8_t>(seconds < 0 ? -1 : 1);
        return;
    }
    if (control.item_step_latched) return;  // a held arrow steps one entry, not one per repeat
    const MediaTime delta = std::chrono::seconds(seconds);
    const MediaTime position = control.position, duration = control.duration;
    constexpr MediaTime zero = MediaTime::zero();
    const bool every_seek_steps = control.seek_steps_playlist;
    if (control.playlist_len >= 2) {
        if (delta < zero && (every_seek_steps || position <= kStepBackWindow)) {
            control.item_step_from_back_seek = true;
            control.item_step = -1;
            control.item_step_latched = true;
            return;
        }
        if (delta > zero && (every_seek_steps || (duration > zero && position + delta >= duration))) {
            control.item_step = 1;
            control.item_step_latched = true;
            return;
        }
    }
    if (duration > zero && delta != zero) control.seek_delta.add(delta);  // live streams have nothing to seek in
}

void step_volume(PlayerControl& control, float delta) {
    float current = control.volume.load();
    while (!control.volume.compare_exchange_weak(current, std::clamp(current + delta, 0.0f, 1.0f))) {
    }
}

void step_speed(SharedWindowState& state, std::int8_t direction) {
    std::atomic<std::uint32_t>& speed = state.playback.speed_permille;
    std::uint32_t current = speed.load(), next = 0;
    do {
        next = next_speed(current, static_cast<std::uint8_t>(direction));
    } while (!speed.compare_exchange_weak(current, next));
    // Shown even at a limit, so that the key visibly answers.
    const std::string factor = format_speed_factor(next);
    ui::toasts::push_toast(state.toast_queue, i18n::tr_with_args("toast.playbackSpeed", {{"speed", factor}}).str(), 0,
                           "playback-speed");
}

void zoom(SharedWindowState& state, float power) {
    if (!state.view.media_open) return;
    const PlayerControl& control = state.playback;
    const std::uint8_t format = control.stereo_format;
    const bool scene = scene_shown(control.scene_mode);
    if (format >= 1 && format <= 15 && (!state.editor.editor_active || scene)) return;
    if (scene || control.own_zoom_view) return;
    zoom_flat_view(state, power);
}

// F7: the effective flag (the override, or the lower value while it follows) always flips;
// following the lower value is preferred when it gives the wanted state.
void toggle_display_flag(SharedWindowState& state) {
    if (!state.view.media_open) return;
    PlayerControl& control = state.playback;
    using enum DisplayFlagOverride;
    const DisplayFlagPreset preset = control.display_flag_preset;
    const bool lower_on = preset == DisplayFlagPreset::On    ? true
                          : preset == DisplayFlagPreset::Off ? false
                                                             : state.output.output_mode == OutputMode::FramePacked;
    const DisplayFlagOverride current = control.display_flag_override;
    DisplayFlagOverride next = Follow;
    if (current == Off) next = lower_on ? Follow : On;
    else if (current == On) next = lower_on ? Off : Follow;
    else next = lower_on ? Off : On;
    control.display_flag_override = next;
}

// The detent the zoom from `from` towards `target` meets first: the one nearest to `from` strictly
// inside the window from `from` to a little past `target`; the earlier detent on a tie.
std::optional<float> first_detent(float from, float target, const std::array<float, 3>& detents) {
    const float band = 0.05f * from;
    const float low = target > from ? from : target - band;
    const float high = target > from ? target + band : from;
    std::optional<float> best;
    for (float detent : detents) {
        if (!(detent > low && detent < high)) continue;
        if (!best || std::fabs(detent - from) < std::fabs(*best - from)) best = detent;
    }
    return best;
}

}  // namespace

std::uint32_t snap_speed(std::uint32_t permille) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < std::size(kSpeedSteps); ++i) {
        const auto distance = [&](std::size_t k) { return std::llabs(static_cast<long long>(kSpeedSteps[k]) - permille); };
        if (distance(i) < distance(nearest)) nearest = i;  // strictly closer: the lower step keeps a tie
    }
    return kSpeedSteps[nearest];
}

std::uint32_t next_speed(std::uint32_t permille, std::uint8_t direction) {
    if (direction == 2) return 1000;
    const std::uint32_t snapped = snap_speed(permille);
    const auto* at = std::find(std::begin(kSpeedSteps), std::end(kSpeedSteps), snapped);
    if (direction == 1) return at + 1 < std::end(kSpeedSteps) ? *(at + 1) : *at;
    return at > std::begin(kSpeedSteps) ? *(at - 1) : *at;
}

std::string format_speed_factor(std::uint32_t permille) {
    if (permille % 1000 == 0) return fmt::format("{}x", permille / 1000);
    std::string fraction = fmt::format("{:03}", permille % 1000);
    while (fraction.back() == '0') fraction.pop_back();
    return fmt::format("{}.{}x", permille / 1000, fraction);
}

void zoom_flat_view(SharedWindowState& state, float power) {
    FlatView& view = state.playback.flat_view;
    const float z = view.zoom, one_to_one = view.one_to_one_zoom;
    const float fit_width = view.fit_width, fit_height = view.fit_height, span = view.pan_span_x;
    const float limit = std::max(2.0f * one_to_one, 10.0f);
    float target = std::clamp(std::pow(1.1f, power) * z, 1.0f, limit);
    const float fill = std::fmax(span / std::max(fit_width, 0.01f), 1.0f / std::max(fit_height, 0.01f));
    if (std::fabs(target - z) >= kZoomEpsilon)
        if (const auto detent = first_detent(z, target, {1.0f, fill, one_to_one})) target = *detent;
    const float zoom = std::clamp(target, 1.0f, limit);
    const float lx = fit_width <= 0 || zoom <= 1 ? 0.0f : std::max(0.0f, fit_width * 0.5f - span * 0.5f / zoom);
    const float ly = fit_height <= 0 || zoom <= 1 ? 0.0f : std::max(0.0f, fit_height * 0.5f - 0.5f / zoom);
    view.zoom = zoom;
    view.pan_x = std::clamp(view.pan_x.load(), -lx, lx);
    view.pan_y = std::clamp(view.pan_y.load(), -ly, ly);
}

void reset_flat_view(SharedWindowState& state) {
    FlatView& view = state.playback.flat_view;
    view.zoom = 1.0f;
    view.pan_x = 0.0f;
    view.pan_y = 0.0f;
}

void apply_media_command(MediaCommand command, SharedWindowState& state) {
    if (state.keys.key_capture_active) return;
    PlayerControl& playback = state.playback;
    switch (command) {
        case MediaCommand::PlayPause:
            if (playback.pause_applies) flip(playback.paused);
            else if (playback.start_playlist_available) playback.start_playlist_request = true;
            break;
        case MediaCommand::Play:
            if (playback.pause_applies) playback.paused = false;
            else if (playback.start_playlist_available) playback.start_playlist_request = true;
            break;
        case MediaCommand::Pause:
            if (playback.pause_applies) playback.paused = true;
            break;
        case MediaCommand::Stop: ++playback.escape_requests; break;
        case MediaCommand::Next: playback.item_step = 1; break;
        case MediaCommand::Previous: playback.item_step = -1; break;
    }
}

void request_open_dialog(OpenDialogKind kind, SharedWindowState& state) {
    state.ui.open_dialog_request.set(kind);
}

void apply_player_command(const PlayerCommand& command, SharedWindowState& state, Win32Shell& shell) {
    PlayerControl& control = state.playback;
    using enum PlayerCommandKind;
    switch (command.kind) {
        case TogglePlay: toggle_play(control); break;
        case Escape: ++control.escape_requests; break;
        case ToggleUiHidden: ++control.ui_hide_requests; break;
        case ToggleFullscreen: shell.request_fullscreen_switch(); break;
        case ToggleSettings:
            if (panel_allowed(state, PanelKind::Settings)) toggle(control.settings_open);
            break;
        case TogglePlaylist:
            if (panel_allowed(state, PanelKind::Playlist)) flip(control.playlist_open);
            break;
        case ToggleSubtitleLines:
            if (panel_allowed(state, PanelKind::SubtitleLines)) toggle_subtitle_lines(control);
            break;
        case OpenFile:
            if (!control.cannot_pause) control.paused = true;
            request_open_dialog(OpenDialogKind::File, state);
            break;
        case GoToTime:
            if (panel_allowed(state, PanelKind::Controls)) control.go_to_time_request = true;
            break;
        case ToggleInfo:
            if (!state.ui.ui_hidden) flip(control.info_open);
            break;
        case SeekBy: seek_by(control, command.seconds); break;
        case StepVolume: step_volume(control, command.amount); break;
        case ToggleMute: toggle(control.muted); break;
        case StepItem: control.item_step = command.step; break;
        case StepFolder: control.folder_step = command.step; break;
        case StepChapter: control.chapter_step = command.step; break;
        case DiscMenu: control.disc_menu_request = DiscMenuRequest::RootMenu; break;
        case StepFrames: control.frame_steps += command.step; break;
        case StepSpeed: step_speed(state, command.step); break;
        case CycleSubtitles: ++control.subtitle_cycle_requests; break;
        case ResetView: ++control.view_reset_requests; break;
        case Zoom: zoom(state, command.amount); break;
        case ToggleDisplayFlag: toggle_display_flag(state); break;
        case NudgeDepth: control.depth_nudge += command.count; break;
        case NudgeConvergence: control.convergence_nudge += command.count; break;
    }
}

}  // namespace nuvra::native::shell
