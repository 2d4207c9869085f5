// A DVD that plays by its own navigation: when a disc with menus is shown, its navigator starts at
// the first-play chain, and every stretch it asks for opens as the stretch's virtual name under
// the disc. Each frame the machine learns where playback is: the end of a stretch runs the
// cell's commands or holds its still, a timed still ends, and the arrow keys and Enter move the
// menu's highlight and press its button. Render thread only.
#pragma once

#include <optional>
#include <string>

#include "native/shell/player_control.h"
#include "video/dvd/navigator.h"

namespace nuvra::app::render_loop::internal {

struct LoopState;

struct DvdPlayback {
    std::optional<video::dvd::DvdNavigator> navigator;
    std::string checked_path;      // the last shown path navigation was tried for
    std::string pending_locator;   // the stretch being opened
    std::string playing_locator;   // the stretch being shown
    std::uint64_t pending_start_100ns = 0;
    bool ended = false;            // the shown stretch has played to its end
};

void drive_dvd_navigation(LoopState& loop);
// Whether the shown source is a stretch of a disc's navigation, whose end the navigation follows
// (and not the playlist).
bool dvd_navigation_owns(const LoopState& loop);
// The disc menu request of the controls (the title menu; the root menu also for a restart): the
// navigator's menu call, or the toast that says why there is none.
void take_disc_menu_request(LoopState& loop, native::shell::DiscMenuRequest request);

}  // namespace nuvra::app::render_loop::internal
