// The render loop's control step, once per frame on the render thread: takes what the player
// commands asked for, acts on what the loop can act on (hiding the UI, the view reset, depth and
// convergence nudges, notices for requests nothing can answer yet), publishes the facts the
// commands read, and hands the settings the commands changed to the settings writer once they
// have settled. Render thread only.
#pragma once

#include <chrono>

#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/view/orientation.h"
#include "settings/snapshot.h"
#include "settings/writer.h"

namespace nuvra::app::render_loop::control {

class FrameControl {
public:
    using Clock = std::chrono::steady_clock;

    // `loaded`: the settings as read at start (the file is taken to hold them). Puts the values
    // that commands change into `state`.
    FrameControl(SharedWindowState& state, settings::SettingsSnapshot loaded);

    // One frame: publishes `facts` (what is open now) for the commands, takes their requests and
    // acts on those the loop answers itself. `writer` may be null (settings then last this
    // session only). Gives the requests for the phases that act on playback.
    PlayerRequests on_frame(Clock::time_point now, const PlayerFacts& facts, settings::SettingsWriter* writer);

    // The settings as they stand, with the commands' changes; what the loop saves at its end.
    const settings::SettingsSnapshot& settings() const { return settings_; }
    const PlaybackValues& playback() const { return playback_; }

private:
    void answer_requests(const PlayerRequests& requests);

    SharedWindowState& state_;
    settings::SettingsSnapshot settings_;
    settings::SettingsAutosave autosave_;
    PlayerRequestReader reader_;
    UiHideMemory hidden_panels_;
    view::PictureViewState view_;  // the picture's view until the video pipeline keeps it
    PlaybackValues playback_;
};

}  // namespace nuvra::app::render_loop::control
