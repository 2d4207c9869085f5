// A shared window state with the real keyboard dispatcher in front of it, for tests that press
// keys and look at what the render loop's side takes.
#pragma once

#include <string>
#include <vector>

#include "native/shell/key_dispatch.h"
#include "native/shell/shell_fakes.h"

namespace nuvra::app::render_loop::control::test {

struct KeyedState {
    native::shell::SharedWindowState state;
    native::shell::test::FakeShell shell;
    native::shell::test::FakeWindow window;
    native::shell::DispatchContext keys{state, shell, window, {}};

    void press(native::shell::KeyCode key, native::shell::KeyEvent mods = {}) {
        mods.key = key;
        native::shell::dispatch_key(mods, keys);
    }
    // The queued toasts as "id: text", emptying the queue.
    std::vector<std::string> toasts() { return native::shell::test::take_toast_texts(state.toast_queue); }
};

}  // namespace nuvra::app::render_loop::control::test
