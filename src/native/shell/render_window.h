// The render window: the program's one top-level window, in which the render thread draws
// everything. `create_render_window` makes it at its saved or default place, publishes the shared
// window state, starts the threads "pointer-size-watch" and "render" and the stalled-start
// watchdog, and links the failure path to the window; main then runs its message loop until the
// window is closed. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "settings/snapshot.h"

namespace nuvra::platform::window {
class MessagePort;
}

namespace nuvra::native::shell {

// What the thread "render" is given; it owns all of it.
struct RenderThreadStart {
    settings::SettingsSnapshot settings;
    std::shared_ptr<Win32Shell> shell;
    std::shared_ptr<SharedWindowState> state;
};

// The render thread's body (the render loop): returns when the window closes, or with the error
// that ended it.
using RenderBody = std::function<Result<void>(RenderThreadStart)>;

class RenderWindow {
public:
    ~RenderWindow();  // unlinks the failure path, joins the render thread, then destroys the window
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    // Runs the window's message loop until the window is destroyed; the quit code.
    int run_message_loop();
    // Waits for the render thread (started or not) to end.
    void join_render_thread();
    // Where other threads post to the window (a second launch's hand-over).
    std::shared_ptr<platform::window::MessagePort> port() const;

    struct Parts;
    explicit RenderWindow(std::unique_ptr<Parts> parts);

private:
    std::unique_ptr<Parts> parts_;
};

// Makes the window and starts its threads; null (after logging) when no window can be made.
// The initial locator, and the open requests parked before the window existed, go to the shared
// state's inbox for the render thread.
std::unique_ptr<RenderWindow> create_render_window(std::optional<std::string> initial_locator, RenderBody body);

// Keeps an open request that arrives before the window exists; the window takes it over. Any thread.
void park_open_request(OpenRequest request);

}  // namespace nuvra::native::shell
