// What Escape closes: one open thing per press, the topmost first. Modal dialogs take the frame's
// presses before this runs; then, in order, the open popups and drop-downs, the overlay panel
// (the source information), the panel docked at the left edge (the performance readout), and the
// side panels and the settings window. Render thread only.
#pragma once

#include <atomic>

namespace nuvra::app::render_loop::ui_pass {

// The open flags Escape may clear, topmost first.
struct EscapeLayers {
    bool popups_open = false;             // a drop-down or popup of the UI is open
    std::atomic<bool>* overlay = nullptr;  // the source information overlay
    std::atomic<bool>* left_panel = nullptr;
    std::atomic<bool>* side_panel = nullptr;  // the playlist
    std::atomic<bool>* settings = nullptr;
};

enum class EscapeClosed { Nothing, Popups, Overlay, LeftPanel, SidePanel, Settings };

// Closes the topmost open layer for one press; `close_popups` is called for open popups.
template <class ClosePopups>
EscapeClosed handle_escape(const EscapeLayers& layers, ClosePopups&& close_popups) {
    if (layers.popups_open) {
        close_popups();
        return EscapeClosed::Popups;
    }
    if (layers.overlay && layers.overlay->exchange(false)) return EscapeClosed::Overlay;
    if (layers.left_panel && layers.left_panel->exchange(false)) return EscapeClosed::LeftPanel;
    if (layers.side_panel && layers.side_panel->exchange(false)) return EscapeClosed::SidePanel;
    if (layers.settings && layers.settings->exchange(false)) return EscapeClosed::Settings;
    return EscapeClosed::Nothing;
}

}  // namespace nuvra::app::render_loop::ui_pass
