#include "native/shell/player_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

#include "i18n/i18n.h"
#include "native/shell/win32_shell.h"

namespace nuvra::native::shell {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100 ns units
constexpr std::int64_t kStepBackWindow = 3 * kTicksPerSecond;
constexpr std::uint8_t kPrevious = 255, kNext = 1;

template <class F>
void update_float(std::atomic<float>& value, F change) {
    float current = value.load();
    while (!value.compare_exchange_weak(current, change(current))) {
    }
}

void toggle(std::atomic<bool>& flag) { flag = !flag.load(); }

void play_pause(PlaybackBlock& playback) {
    if (playback.media_loaded) {
        toggle(playback.paused);
    } else if (playback.start_offered) {
        playback.start_requested = true;
    } else if (playback.alt_start_offered) {
        playback.alt_start_requested = true;
    }
}

// A panel toggled by its key: never while the UI is hidden, unless the panel may show over it
// and no modal dialog is open.
void toggle_panel(std::atomic<bool>& shown, const UiBlock& ui, bool over_hidden_ui) {
    if (ui.ui_hidden && !(over_hidden_ui && !ui.modal_open)) return;
    toggle(shown);
}

void seek(PlaybackBlock& playback, std::atomic<bool>& latched, std::int64_t seconds) {
    if (playback.seek_steps_items) {
        playback.step_to_neighbour = seconds < 0 ? kPrevious : kNext;
        return;
    }
    if (latched) return;  // a held arrow key steps between items only once
    const std::int64_t delta = seconds * kTicksPerSecond;
    const std::int64_t position = playback.position_100ns, duration = playback.duration_100ns;
    if (playback.playlist_length > 1) {
        if (seconds < 0 && (position <= kStepBackWindow || playback.at_edge)) {
            playback.step_to_neighbour = kPrevious;
            playback.step_previous = true;
            latched = true;
            return;
        }
        if (seconds > 0 && ((duration >= 0 && position + delta > duration) || playback.at_edge)) {
            playback.step_to_neighbour = kNext;
            latched = true;
            return;
        }
    }
    if (duration >= 0) playback.seek_request_100ns += delta;
}

void change_speed(SharedWindowState& state, std::uint8_t direction) {
    const std::uint32_t speed = next_speed(state.playback.speed_per_mille, direction);
    state.playback.speed_per_mille = speed;
    const std::string factor = fmt::format("{:.3f}", speed / 1000.0);
    ui::toasts::push_toast(state.toast_queue, i18n::tr_with_args("toast.playbackSpeed", {{"speed", factor}}).str(), 0,
                           "playback-speed");
}

void zoom(SharedWindowState& state, float steps) {
    std::lock_guard lock(state.view.flat_view_mutex);
    auto& view = state.view.flat_view;
    if (!view.zoom_possible) return;
    view.zoom = std::clamp(view.zoom * std::pow(1.1f, steps), view.min_zoom, view.max_zoom);
}

}  // namespace

std::uint32_t next_speed(std::uint32_t per_mille, std::uint8_t direction) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < std::size(kSpeedSteps); ++i)
        if (std::llabs(static_cast<long long>(kSpeedSteps[i]) - per_mille) <
            std::llabs(static_cast<long long>(kSpeedSteps[nearest]) - per_mille))
            nearest = i;
    if (direction == 0) return kSpeedSteps[nearest > 0 ? nearest - 1 : 0];
    if (direction == 1) return kSpeedSteps[std::min(nearest + 1, std::size(kSpeedSteps) - 1)];
    return 1000;
}

void request_open_dialog(std::uint8_t kind, SharedWindowState& state) {
    std::lock_guard lock(state.ui.dialog_mutex);
    state.ui.open_dialog_request = kind;
}

void reset_flat_view(SharedWindowState& state) {
    std::lock_guard lock(state.view.flat_view_mutex);
    state.view.flat_view.zoom = 1.0f;
    state.view.flat_view.pan_x = state.view.flat_view.pan_y = 0.0f;
}

void apply_player_command(const PlayerCommand& command, SharedWindowState& state, Win32Shell& shell) {
    PlaybackBlock& playback = state.playback;
    UiBlock& ui = state.ui;
    const auto step_byte = static_cast<std::uint8_t>(command.value);
    switch (command.kind) {
        case PlayerCommandKind::PlayPause: play_pause(playback); break;
        case PlayerCommandKind::Escape: ++playback.escape_count; break;
        case PlayerCommandKind::ToggleUiHidden: ++ui.ui_hidden_toggle_count; break;
        case PlayerCommandKind::ToggleFullscreen: shell.request_fullscreen_switch(); break;
        case PlayerCommandKind::ToggleF12Panel: toggle_panel(ui.f12_panel_shown, ui, ui.f12_panel_over_hidden_ui); break;
        case PlayerCommandKind::ToggleCtrlLPanel: toggle_panel(ui.ctrl_l_panel_shown, ui, false); break;
        case PlayerCommandKind::ToggleCtrlTPanel:
            if (ui.ctrl_t_pending.exchange(false)) break;  // a pending request is cancelled instead
            toggle_panel(ui.ctrl_t_panel_shown, ui, false);
            break;
        case PlayerCommandKind::ToggleCtrlGPanel: toggle_panel(ui.ctrl_g_panel_shown, ui, false); break;
        case PlayerCommandKind::ToggleCtrlIPanel:
            if (!ui.ui_hidden) toggle(ui.ctrl_i_panel_shown);
            break;
        case PlayerCommandKind::OpenFileDialog:
            if (!playback.keep_playing) playback.paused = true;
            request_open_dialog(0, state);
            break;
        case PlayerCommandKind::Seek: seek(playback, state.keys.seek_step_latched, command.value); break;
        case PlayerCommandKind::Volume:
            update_float(playback.volume, [&](float v) { return std::clamp(v + command.amount, 0.0f, 1.0f); });
            break;
        case PlayerCommandKind::ToggleM: toggle(playback.m_flag); break;
        case PlayerCommandKind::StepItem: playback.step_to_neighbour = step_byte; break;
        case PlayerCommandKind::CtrlPageStep: playback.ctrl_page_step = step_byte; break;
        case PlayerCommandKind::ShiftPageStep: playback.shift_page_step = step_byte; break;
        case PlayerCommandKind::ShiftM: playback.shift_m_flag = true; break;
        case PlayerCommandKind::FrameStep: playback.frame_steps += static_cast<std::int32_t>(command.value); break;
        case PlayerCommandKind::Speed: change_speed(state, step_byte); break;
        case PlayerCommandKind::SKey: ++playback.s_key_count; break;
        case PlayerCommandKind::Zoom: zoom(state, command.amount); break;
        case PlayerCommandKind::CycleView:
            if (playback.view_cycle_allowed) playback.view_cycle = static_cast<std::uint8_t>((playback.view_cycle + 1) % 3);
            break;
        case PlayerCommandKind::AltHorizontal: playback.alt_horizontal_steps += static_cast<std::int32_t>(command.value); break;
        case PlayerCommandKind::AltVertical: playback.alt_vertical_steps += static_cast<std::int32_t>(command.value); break;
    }
}

}  // namespace nuvra::native::shell
