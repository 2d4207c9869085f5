// The desktop's media controls: the player on the session bus as an MPRIS media player
// ("org.mpris.MediaPlayer2.nuvra"), so that media keys, panels and lock screens show what plays
// and control it. The thread "smtc" owns the bus connection: it answers the bus's calls by
// applying the same media commands as the window's media keys and writing seek requests into the
// shared window state, and four times a second it compares the state with what it published and
// publishes again on a visible change or a jump of the position. Started by the render window's
// creation; main thread.
#pragma once

#include <functional>
#include <memory>

#include "core/result.h"

namespace nuvra::native::shell {

struct SharedWindowState;

class MediaControls {
public:
    struct Hooks {
        std::function<void()> raise;  // brings the render window up; any thread
    };
    // Connects to the session bus (without starting one), takes the player's name, publishes a
    // first time and starts the watcher. An error when there is no session bus or it refuses.
    static Result<std::unique_ptr<MediaControls>> start(std::shared_ptr<SharedWindowState> state, Hooks hooks);
    // Ends the watcher without waiting for its next check and leaves the bus.
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    struct Impl;
    explicit MediaControls(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Starts the media controls for `state`, logging the outcome ("system media controls
// registered", or "running without system media controls: ..."); null when they do not run.
std::unique_ptr<MediaControls> start_media_controls(std::shared_ptr<SharedWindowState> state, MediaControls::Hooks hooks);

}  // namespace nuvra::native::shell
