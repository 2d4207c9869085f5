// Instances running side by side share the two global hotkey chords, but the display system lets
// only one window hold a chord: the instance that holds it receives every press, also those
// meant for another instance. The relay decides on each press which instance acts and hands the
// press over through the private messages of the instances' render windows. It also asks the
// others to register their chords again when this instance gives them up. Window thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/window/window.h"

namespace nuvra::native::shell {

// How long a press waits for another instance to say whether its overlay is on.
inline constexpr std::chrono::milliseconds kInstanceQueryTimeout{250};

// One render window as a press sees it: `active` when its click-through overlay is on, `hidden`
// when it is minimised or not shown.
struct RelayWindow {
    bool own = false;
    bool active = false;
    bool hidden = false;
};
struct RelayTarget {
    std::size_t index = 0;  // into the windows
    bool on = false;        // the wanted overlay state
};

// A click-through press: every active window switches off; with none active, the topmost window
// that is not hidden switches on; with none of those, nobody.
std::vector<RelayTarget> click_through_targets(std::span<const RelayWindow> windows);
// A diagnostics press goes to the topmost active window; absent: none is active.
std::optional<std::size_t> diagnostics_target(std::span<const RelayWindow> windows);

// Routes a press of the click-through chord; `toggle_own` switches the own overlay and runs at
// most once.
void route_click_through_chord(platform::window::WindowOps& window, bool own_overlay_on,
                               const std::function<void()>& toggle_own);
// Routes a press of the diagnostics chord; `count_own` counts it here.
void route_diagnostics_chord(platform::window::WindowOps& window, bool own_overlay_on,
                             const std::function<void()>& count_own);
// Asks every other instance to register its chords again (this one gave them up).
void ask_instances_to_reregister_hotkeys(platform::window::WindowOps& window);
// Whether another instance's render window exists.
bool other_instance_running(platform::window::WindowOps& window);

}  // namespace nuvra::native::shell
