#include "app/render_loop/ui_pass/ui_pass.h"

#include <algorithm>
#include <variant>

#include "app/render_loop/ui_pass/escape.h"
#include "app/render_loop/ui_pass/frame_keys.h"
#include "app/render_loop/ui_pass/keyboard_claim.h"
#include "app/render_loop/ui_pass/panel_hosts.h"
#include "app/render_loop/ui_pass/status_layer.h"
#include "logging/logging.h"
#include "ui/widget/value_entry.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::ui_pass";

using native::shell::TextEdit;
using native::shell::TextEditCommand;
using ui::TextEditEvent;

std::optional<TextEditEvent> text_event_of(const native::shell::TextEditEntry& entry) {
    if (const auto* pasted = std::get_if<std::string>(&entry))
        return TextEditEvent{.kind = TextEditEvent::Kind::Insert, .text = *pasted};
    const TextEdit& edit = std::get<TextEdit>(entry);
    using Kind = TextEditEvent::Kind;
    switch (edit.command) {
        case TextEditCommand::InsertChar: return TextEditEvent{.kind = Kind::Char, .character = edit.character};
        case TextEditCommand::DeleteBackward: return TextEditEvent{.kind = Kind::Backspace};
        case TextEditCommand::DeleteForward: return TextEditEvent{.kind = Kind::Delete};
        case TextEditCommand::Left: return TextEditEvent{.kind = Kind::Left, .shift = edit.shift, .word = edit.ctrl};
        case TextEditCommand::Right: return TextEditEvent{.kind = Kind::Right, .shift = edit.shift, .word = edit.ctrl};
        case TextEditCommand::Up: return TextEditEvent{.kind = Kind::Up};
        case TextEditCommand::Down: return TextEditEvent{.kind = Kind::Down};
        case TextEditCommand::Home: return TextEditEvent{.kind = Kind::Home, .shift = edit.shift};
        case TextEditCommand::End: return TextEditEvent{.kind = Kind::End, .shift = edit.shift};
        case TextEditCommand::SelectAll: return TextEditEvent{.kind = Kind::SelectAll};
        case TextEditCommand::Copy: return TextEditEvent{.kind = Kind::Copy};
        case TextEditCommand::Cut: return TextEditEvent{.kind = Kind::Cut};
        case TextEditCommand::Enter: return TextEditEvent{.kind = Kind::Submit};
    }
    return std::nullopt;
}

// The typed text of the frame goes to the text field that had the focus; with none, it is dropped
// so that nothing piles up while no field listens.
void take_typed_text(const UiPassInputs& in) {
    in.pass.text_events.clear();
    const std::vector<native::shell::TextEditEntry> typed = in.state.keys.text_edit_queue.take_all();
    if (!in.pass.text_input_wanted) return;
    for (const auto& entry : typed)
        if (auto event = text_event_of(entry)) in.pass.text_events.push_back(std::move(*event));
}

// The frame's keys to the focus system, unless a dialog of the loop takes every key (then they
// wait for a later frame).
void take_keys(const UiPassInputs& in, ui::UiContext& ctx) {
    if (in.state.keys.key_capture_active) return;
    const std::vector<native::shell::UiKey> keys = in.state.keys.ui_key_queue.take_all();
    const std::uint64_t focused = ctx.focus.focused_widget;
    route_focus_keys(ctx, key_events_of(keys));  // also retries a first focus asked for earlier
    // A moved focus ring or a widget's answer must reach the screen even on an idle frame.
    if (!keys.empty() || ctx.focus.focused_widget != focused) in.frame.redraw_owed = true;
}

std::uint32_t take_escapes(const UiPassInputs& in) {
    const std::uint32_t now = in.state.playback.escape_requests.load();
    return now - std::exchange(in.pass.escape_seen, now);
}

// Each press closes the topmost open thing; a press that finds nothing open backs out of a
// notice that stands in for a picture that could not be shown.
void handle_escapes(const UiPassInputs& in, std::uint32_t presses) {
    native::shell::PlayerControl& control = in.state.playback;
    for (std::uint32_t i = 0; i < presses; ++i) {
        const EscapeClosed closed = handle_escape(
            {.overlay = &control.info_open, .left_panel = &in.state.ui.p_panel_shown, .side_panel = &control.playlist_open,
             .settings = &control.settings_open},
            [] {});
        if (closed != EscapeClosed::Nothing) {
            NUVRA_LOG_DEBUG(kLogTarget, "escape closed layer {}", static_cast<int>(closed));
            in.frame.redraw_owed = true;
            continue;
        }
        if (in.playback.media.failed_open) {
            NUVRA_LOG_DEBUG(kLogTarget, "escape backed out of the notice");
            in.playback.media.failed_open.reset();
            in.frame.redraw_owed = true;
        }
    }
}

// A side panel that opened closes the others (the settings window, the playlist, the subtitle
// lines), once, on the frame it opened.
void follow_panel_openings(const UiPassInputs& in) {
    native::shell::PlayerControl& control = in.state.playback;
    UiPassState::OpenFlags& seen = in.pass.panels_seen;
    const UiPassState::OpenFlags now{control.settings_open, control.playlist_open, control.subtitle_lines_open};
    const PanelFlags flags{.settings = &control.settings_open, .side_panel = &control.playlist_open,
                           .third_panel = &control.subtitle_lines_open};
    if (now.settings && !seen.settings) close_other_panels(PanelOpened::Settings, flags, [] {});
    else if (now.playlist && !seen.playlist) close_other_panels(PanelOpened::SidePanel, flags, [] {});
    else if (now.subtitle_lines && !seen.subtitle_lines) close_other_panels(PanelOpened::ThirdPanel, flags, [] {});
    seen = {control.settings_open, control.playlist_open, control.subtitle_lines_open};
}

bool registered_in(const std::vector<ui::FocusTarget>& targets, std::uint64_t widget) {
    return std::any_of(targets.begin(), targets.end(), [&](const ui::FocusTarget& t) { return t.widget == widget; });
}

// The keyboard claim for the window's key dispatcher, and the text-field state it follows. A
// focus whose widget was not drawn in this frame nor the last one is let go, so that a widget
// that went away does not keep the arrow keys from the player.
void hand_back_keyboard(const UiPassInputs& in, ui::UiContext& ctx) {
    ui::FocusData& focus = ctx.focus;
    if (focus.focused_widget != 0 && !registered_in(focus.targets, focus.focused_widget) &&
        !registered_in(focus.previous_targets, focus.focused_widget)) {
        focus.focused_widget = 0;
        focus.focused = {};
        focus.key_events.clear();
    }
    const playback::DvdPlayback& dvd = in.playback.media.dvd;
    const bool dvd_menu = dvd.navigator && dvd.navigator->buttons && dvd.navigator->stretch && dvd.navigator->stretch->menu;
    const native::shell::KeyRouting claim = keyboard_claim(ctx, {.dvd_menu_buttons = dvd_menu});
    in.state.keys.key_routing_mode = claim;
    const bool typing = text_field_focused(ctx);
    if (typing != in.state.keys.text_input_focused.load()) {
        in.state.keys.text_input_focused = typing;
        NUVRA_LOG_DEBUG(kLogTarget, "a text field {} the keyboard", typing ? "takes" : "gives back");
    }
    in.pass.text_input_wanted = typing;
}

}  // namespace

UiPassState::UiPassState(const native::shell::SharedWindowState& state)
    : escape_seen(state.playback.escape_requests.load()) {}

ui::LogoRecord run_ui_pass(const UiPassInputs& in) {
    in.pass.logo = {};
    if (!in.ui.main_ui) return in.pass.logo;
    ui::UiContext& ctx = in.ui.main_ui->context;
    take_typed_text(in);
    take_keys(in, ctx);
    handle_escapes(in, take_escapes(in));
    follow_panel_openings(in);
    if (!in.state.ui.ui_hidden) in.pass.logo = draw_status_layer(in, ctx);
    route_open_requests(in);
    hand_back_keyboard(in, ctx);
    return in.pass.logo;
}

}  // namespace nuvra::app::render_loop::ui_pass
