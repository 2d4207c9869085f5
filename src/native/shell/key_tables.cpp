// The dispatcher's tables: the subtitle bar, the picture editor and the player keys.
#include "i18n/i18n.h"
#include "native/shell/internal/dispatch_stages.h"
#include "native/shell/internal/view_keys.h"
#include "native/shell/player_command.h"
#include "native/shell/win32_shell.h"

namespace nuvra::native::shell::internal {
namespace {

void toggle(std::atomic<bool>& flag) { flag = !flag.load(); }

void apply(DispatchContext& context, const PlayerCommand& command) {
    apply_player_command(command, context.state, context.shell);
}
void apply(DispatchContext& context, PlayerCommandKind kind) { apply(context, PlayerCommand::of(kind)); }

void seek_key(const KeyEvent& e, DispatchContext& context) {
    if (e.repeat && context.state.playback.seek_steps_items) return;  // held arrows step between items once
    const std::int64_t seconds = e.ctrl ? 60 : e.shift ? 30 : 10;
    apply(context, PlayerCommand::seek_by(e.key == KeyCode::Left ? -seconds : seconds));
}

void convergence_key(const KeyEvent& e, DispatchContext& context) {
    std::atomic<std::uint32_t>& repeats = context.state.keys.convergence_key_repeats;
    if (!e.repeat) repeats = 0;
    const std::uint32_t count = e.repeat ? ++repeats : 0;
    const std::int32_t step = count >= 11 ? 10 : 1;  // from the eleventh repeat on, bigger steps
    apply(context, PlayerCommand::with_count(PlayerCommandKind::NudgeConvergence, e.key == KeyCode::Up ? step : -step));
}

void page_key(const KeyEvent& e, DispatchContext& context) {
    const std::int8_t direction = e.key == KeyCode::PageUp ? -1 : 1;
    using enum PlayerCommandKind;
    if (ctrl_only(e)) apply(context, PlayerCommand::with_step(StepFolder, direction));
    else if (e.shift && !e.ctrl && !e.alt) apply(context, PlayerCommand::with_step(StepChapter, direction));
    else apply(context, PlayerCommand::with_step(StepItem, direction));
}

void f_key_outside_ctrl(SharedWindowState& state) {
    if (state.output.fullscreen_output_mode == OutputMode::FramePacked) return;
    ui::toasts::push_toast(state.toast_queue, i18n::tr("toast.fullscreenKeyRetired").str(), 0, "fullscreen-key-retired");
}

void ctrl_f_key(SharedWindowState& state) {
    if (state.playback.settings_open) {
        state.ui.f12_ctrl_f_request = true;
        return;
    }
    if (!state.playback.cannot_pause) state.playback.paused = true;
    request_open_dialog(OpenDialogKind::Folder, state);
}

void ui_3d_key(SharedWindowState& state) {
    const OutputMode mode = state.output.output_mode;
    if (state.ui.ui_hidden || mode == OutputMode::MonoLeft || mode == OutputMode::MonoRight ||
        mode == OutputMode::LeiaSr || mode == OutputMode::None)
        return;
    std::atomic<bool>& flag = state.output.fullscreen ? state.output.ui_3d_fullscreen : state.output.ui_3d_windowed;
    const bool now_on = !flag.load();
    flag = now_on;
    ui::toasts::push_toast(state.toast_queue, i18n::tr(now_on ? "overlay.overlayMode3d" : "overlay.overlayMode2d").str(), 0,
                           "overlay-mode");
}

void letter_key(const KeyEvent& e, DispatchContext& context) {
    SharedWindowState& state = context.state;
    UiBlock& ui = state.ui;
    switch (static_cast<char>('A' + (static_cast<int>(e.key) - static_cast<int>(letter('A'))))) {
        case 'C': ++(e.shift && !e.ctrl && !e.alt ? ui.crop_shift_key_count : ui.crop_key_count); break;
        case 'D': on_diagnostic_key(state, e.shift, e.ctrl); break;
        case 'E':
            if (!e.repeat) ++state.editor.toggle_count;
            break;
        case 'F': e.ctrl ? ctrl_f_key(state) : f_key_outside_ctrl(state); break;
        case 'G': if (ctrl_only(e) && !e.repeat) apply(context, PlayerCommandKind::GoToTime); break;
        case 'I': if (ctrl_only(e) && !e.repeat) apply(context, PlayerCommandKind::ToggleInfo); break;
        case 'T': if (ctrl_only(e) && !e.repeat) apply(context, PlayerCommandKind::ToggleSubtitleLines); break;
        case 'H': apply(context, PlayerCommandKind::ToggleUiHidden); break;
        case 'L':
            if (e.repeat) break;
            if (e.ctrl && !e.alt) {
                apply(context, PlayerCommandKind::TogglePlaylist);
            } else {  // an L hold: the wheel adjusts while it lasts
                state.wheel.lkey_wheel_used = false;
                state.wheel.lkey_notch_rest = 0;
                state.wheel.lkey_held = true;
            }
            break;
        case 'M':
            if (e.shift && !e.ctrl && !e.alt) {
                if (!e.repeat) apply(context, PlayerCommandKind::DiscMenu);
            } else {
                apply(context, PlayerCommandKind::ToggleMute);
            }
            break;
        case 'O': if (e.ctrl) apply(context, PlayerCommandKind::OpenFile); break;
        case 'P':
            if (!ui.ui_hidden || (ui.p_panel_over_hidden_ui && !ui.modal_open)) toggle(ui.p_panel_shown);
            break;
        case 'R': on_rotate_key(state, e); break;
        case 'S': e.ctrl ? void(++ui.save_key_count) : apply(context, PlayerCommandKind::CycleSubtitles); break;
        case 'V': ui_3d_key(state); break;
        default: break;
    }
}

}  // namespace

bool subtitle_bar_key(const KeyEvent& e, SharedWindowState& state) {
    SubtitleBarBlock& bar = state.subtitle_bar;
    const bool fresh = !e.repeat;
    switch (e.key) {
        case KeyCode::Enter:
            if (!fresh || e.alt) return false;
            if (e.ctrl && e.shift) ++bar.commit_ctrl_shift_count;
            else if (e.ctrl) ++bar.commit_ctrl_count;
            else if (bar.subtitle_line_picked) ++bar.commit_count;
            else return false;
            return true;
        case KeyCode::Tab:
            if (!fresh) return false;
            if (bar.lines_shown) bar.lines_shown = false;
            else if (!(bar.lines_guard && !state.ui.modal_open)) bar.lines_shown = true;
            return true;
        case KeyCode::Delete:
            if (!fresh || e.ctrl || e.alt || !bar.subtitle_line_picked) return false;
            ++bar.delete_count;
            return true;
        case KeyCode::Left: case KeyCode::Right: case KeyCode::Up: case KeyCode::Down: {
            if (e.ctrl || e.alt || !bar.subtitle_nudge_enabled) return false;
            const std::int32_t step = e.shift ? 10 : 1;
            if (e.key == KeyCode::Left) bar.nudge_x -= step;
            else if (e.key == KeyCode::Right) bar.nudge_x += step;
            else if (e.key == KeyCode::Up) bar.nudge_y -= step;
            else bar.nudge_y += step;
            return true;
        }
        case KeyCode::BracketOpen: case KeyCode::BracketClose:
            if (!e.ctrl || e.alt || !fresh) return false;
            ++(e.key == KeyCode::BracketOpen ? bar.bracket_open_count : bar.bracket_close_count);
            return true;
        default: break;
    }
    if (e.key == f_key(9)) {
        if (!plain(e) || !fresh) return false;
        state.keys.f9_held = true;  // the line is timed while the key is held
        state.keys.f9_edges.raise({KeyEdge::Press});
        return true;
    }
    if (!e.ctrl) return false;
    if (e.key == letter('Z') && !e.shift) return ++bar.undo_count, true;
    if (e.key == letter('Z') || e.key == letter('Y')) return ++bar.redo_count, true;
    if (e.alt) return false;
    if (fresh && (e.key == letter('B') || e.key == letter('I') || e.key == letter('U'))) {
        bar.style_bits.raise({e.key == letter('B')   ? SubtitleStyle::Bold
                              : e.key == letter('I') ? SubtitleStyle::Italic
                                                     : SubtitleStyle::Underline});
        return true;
    }
    if (fresh && e.key == letter('E')) return bar.e_bits.raise({e.shift ? SubtitleEKey::Shifted : SubtitleEKey::Plain}), true;
    if (fresh && e.key == letter('J')) return ++bar.join_count, true;
    return false;
}

bool editor_key(const KeyEvent& e, SharedWindowState& state) {
    EditorBlock& editor = state.editor;
    const bool fresh = !e.repeat;
    if (e.oem_key) return state.keys.oem_key_held = true, true;  // see the photo without the edits
    switch (e.key) {
        case KeyCode::Space: state.keys.space_held = true; return true;
        case KeyCode::Tab: if (fresh) toggle_editor_tools(state, steers_camera(state.ui.nav_mode)); return true;
        case KeyCode::Delete: if (fresh) ++editor.delete_count; return true;
        case KeyCode::Left: --editor.nudge_x; return true;
        case KeyCode::Right: ++editor.nudge_x; return true;
        case KeyCode::Up: ++editor.nudge_y; return true;
        case KeyCode::Down: --editor.nudge_y; return true;
        case KeyCode::F1: if (fresh) toggle(editor.help_shown); return true;
        default: break;
    }
    if (e.key == letter('D') && !e.ctrl && fresh) ++(e.shift ? editor.depth_view_count : editor.depth_count);
    else if (e.key == letter('G') && fresh) toggle(editor.g_shown);
    else if (e.key == letter('J') && fresh) toggle(editor.clipping_shown);
    else if (e.key == letter('R') && !e.ctrl && fresh) ++editor.r_count;
    else if (e.key == letter('S') && e.ctrl) ++editor.save_count;
    else if (e.key == letter('Z') && e.ctrl) ++(e.shift ? editor.redo_count : editor.undo_count);
    else if (e.key == letter('Z') && fresh) ++editor.zoom_count;  // 100 % or fit
    else if (e.key == letter('Y') && e.ctrl) ++editor.redo_count;
    else if (ctrl_only(e) && e.key >= digit(0) && e.key <= digit(9)) {
        const int n = static_cast<int>(e.key) - static_cast<int>(digit(0));
        editor.section = n == 0 ? 10u : static_cast<std::uint32_t>(n);
    }
    return true;  // the editor keeps every other key
}

void player_key(const KeyEvent& e, DispatchContext& context) {
    SharedWindowState& state = context.state;
    if (e.key >= letter('A') && e.key <= letter('Z')) return letter_key(e, context);
    switch (e.key) {
        case KeyCode::Escape:
            if (state.keys.delete_held.exchange(false)) return;  // cancels a hold-to-delete
            return apply(context, PlayerCommandKind::Escape);
        case KeyCode::Space:
            if (!state.ui.space_taken) apply(context, PlayerCommandKind::TogglePlay);
            return;
        case KeyCode::Tab:
            if (e.repeat) return;
            if (steers_camera(state.ui.nav_mode)) return toggle_editor_tools(state, true);
            return state.keys.ui_key_queue.push(UiKey::named(UiKeyCode::Tab, e.shift));
        case KeyCode::Backspace:
            if (plain(e) && !e.repeat) apply(context, PlayerCommand::with_step(PlayerCommandKind::StepSpeed, 2));
            return;
        case KeyCode::Delete:
            state.keys.delete_held = true;  // hold to delete the file
            ++state.ui.delete_request_count;
            return;
        case KeyCode::Left: case KeyCode::Right:
            if (e.alt && !e.ctrl && !e.shift)
                return apply(context, PlayerCommand::with_count(PlayerCommandKind::NudgeDepth, e.key == KeyCode::Left ? -1 : 1));
            return seek_key(e, context);
        case KeyCode::Up: case KeyCode::Down:
            if (e.alt && !e.ctrl && !e.shift) return convergence_key(e, context);
            return apply(context,
                         PlayerCommand::with_amount(PlayerCommandKind::StepVolume, e.key == KeyCode::Up ? 0.05f : -0.05f));
        case KeyCode::PageUp: case KeyCode::PageDown: return page_key(e, context);
        case KeyCode::NumPlus: case KeyCode::Plus:
            return apply(context, PlayerCommand::with_amount(PlayerCommandKind::Zoom, 1.0f));
        case KeyCode::NumMinus: case KeyCode::Minus:
            return apply(context, PlayerCommand::with_amount(PlayerCommandKind::Zoom, -1.0f));
        case KeyCode::Num0: return reset_flat_view(state);
        case KeyCode::Comma: case KeyCode::Period:
            if (plain(e)) apply(context, PlayerCommand::with_step(PlayerCommandKind::StepFrames, e.key == KeyCode::Comma ? -1 : 1));
            return;
        case KeyCode::BracketOpen: case KeyCode::BracketClose:
            if (!e.ctrl && !e.alt)
                apply(context, PlayerCommand::with_step(PlayerCommandKind::StepSpeed, e.key == KeyCode::BracketOpen ? 0 : 1));
            return;
        case KeyCode::F1:
            if (context.open_help) context.open_help();
            return;
        case KeyCode::F11: return apply(context, PlayerCommandKind::ToggleFullscreen);
        case KeyCode::F12: return apply(context, PlayerCommandKind::ToggleSettings);
        default: break;
    }
    if (e.key == f_key(7) && plain(e) && !e.repeat) apply(context, PlayerCommandKind::ToggleDisplayFlag);
}

}  // namespace nuvra::native::shell::internal
