// The render loop's control step, once per frame on the render thread: takes what the player
// commands asked for, acts on what the loop can act on (hiding the UI, the view reset, depth and
// convergence nudges, notices for requests nothing can answer yet), publishes the facts the
// commands read, and hands the settings the commands changed to the settings writer once they
// have settled. Render thread only.
#pragma once

#include <chrono>

#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/view/orientation.h"
#include "settings/snapshot.h"
#include "settings/writer.h"

namespace nuvra::app::render_loop::control {

class FrameControl {
public:
    using Clock = std::chrono::steady_clock;

    // `loaded`: the settings as read at start (the file is taken to hold them). Puts the values
    // that commands change into `state`.
    FrameControl(SharedWindowState& state, const settings::SettingsSnapshot& loaded);

    // One frame: publishes `facts` (what is open now) for the commands, takes their requests,
    // acts on those the loop answers itself and brings the commanded values of `settings` up to
    // date; once they have settled they go to `writer`, which may be null (settings then last
    // this session only). Gives the requests for the phases that act on playback.
    PlayerRequests on_frame(Clock::time_point now, const PlayerFacts& facts, SettingsInForce& settings,
                            settings::SettingsWriter* writer);

    // Pause, speed, volume and mute as this frame's commands left them.
    const PlaybackValues& playback() const { return playback_; }

private:
    void answer_requests(const PlayerRequests& requests);

    SharedWindowState& state_;
    settings::SettingsAutosave autosave_;  // what the settings file holds, and a change waiting to settle
    PlayerRequestReader reader_;
    UiHideMemory hidden_panels_;
    view::PictureViewState view_;  // the picture's view until the video pipeline keeps it
    PlaybackValues playback_;
};

}  // namespace nuvra::app::render_loop::control
