// Panel hosts: how the UI pass draws a panel (the playlist, the settings window, the performance
// readout in its own window, and the panels still to come) so that it slides with its offset,
// fades with its group and keeps keyboard and gamepad navigation inside itself as a focus scope;
// and the rule that closes the other side panels and popups when one of them opens. Render
// thread only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "ui/context.h"

namespace nuvra::app::render_loop::ui_pass {

inline constexpr std::uint8_t kPanelScopeKind = 2;

struct PanelHostOptions {
    std::uint64_t scope = 0;  // the panel state's widget id
    float slide_x = 0;        // added to the group's x offset: everything drawn and hit-tested moves
    bool is_unscoped = false;  // drawn without a focus scope of its own
};

// Pushes the panel's group (and scope), draws it with `draw()` and pops them again.
template <class Draw>
void panel_host(ui::UiContext& ctx, const PanelHostOptions& options, Draw&& draw) {
    ui::ctx_push_group(ctx, {.slide = options.slide_x});
    ui::FocusData& focus = ctx.focus;
    const bool scoped = !options.is_unscoped && options.scope != 0;
    if (scoped) {
        if (std::none_of(focus.scopes.begin(), focus.scopes.end(), [&](const ui::ScopeEntry& s) { return s.id == options.scope; }))
            focus.scopes.push_back({options.scope, kPanelScopeKind});
        focus.scope_stack.push_back(options.scope);
    }
    draw();
    if (scoped) focus.scope_stack.pop_back();
    ui::ctx_pop_group(ctx);
}

// The same inside a clip of `clip` (moved by the group's x offset, within the clip in force).
template <class Draw>
void panel_host_clipped(ui::UiContext& ctx, ui::Rect clip, const PanelHostOptions& options, Draw&& draw) {
    ui::ctx_push_clip(ctx, clip);
    panel_host(ctx, options, std::forward<Draw>(draw));
    ui::ctx_pop_clip(ctx);
}

// What opened this frame, and what may stay open beside it.
enum class PanelOpened : std::uint8_t { Settings = 0, SidePanel = 1, ThirdPanel = 2, Popup = 3, MenuToggle = 4 };

struct PanelFlags {
    std::atomic<bool>* settings = nullptr;
    std::atomic<bool>* side_panel = nullptr;   // the playlist
    std::atomic<bool>* third_panel = nullptr;  // the subtitle lines
    bool settings_stays = false, side_panel_stays = false, third_panel_stays = false;
    bool third_stays_for_popups = false;  // also when a popup opens or the menu is switched
};

// Closes what the opening of `opened` calls for; `close_popups` closes the control bar's and the
// editor's popups.
template <class ClosePopups>
void close_other_panels(PanelOpened opened, const PanelFlags& flags, ClosePopups&& close_popups) {
    const auto k = static_cast<std::uint8_t>(opened);
    if ((opened == PanelOpened::Settings && flags.settings_stays) ||
        (opened == PanelOpened::SidePanel && flags.side_panel_stays) ||
        (opened == PanelOpened::ThirdPanel && flags.third_panel_stays))
        return;
    if (!flags.settings_stays && opened != PanelOpened::Settings && flags.settings) flags.settings->store(false);
    if (opened != PanelOpened::SidePanel && !flags.side_panel_stays && flags.side_panel) flags.side_panel->store(false);
    const bool third_closes = k <= 1 || !flags.third_stays_for_popups;
    if (third_closes && opened != PanelOpened::ThirdPanel && !flags.third_panel_stays && flags.third_panel)
        flags.third_panel->store(false);
    if (opened != PanelOpened::Popup) close_popups();
}

}  // namespace nuvra::app::render_loop::ui_pass
