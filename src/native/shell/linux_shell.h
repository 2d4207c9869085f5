// The Win32Shell of an SDL render window: posts through the window's message port and answers
// queries from the window layer's facts, which the window's thread keeps current. Any thread may
// make one; the render thread uses it.
#pragma once

#include <memory>

#include "native/shell/win32_shell.h"
#include "native/shell/wnd_proc.h"
#include "platform/window/window.h"

namespace nuvra::native::shell {

struct ShellWindowLink {
    std::shared_ptr<platform::window::MessagePort> port;        // required
    std::shared_ptr<const platform::window::WindowFacts> facts;  // required
    SDL_Window* sdl_window = nullptr;
    std::shared_ptr<ShellContext> context;                       // required
    float dpi_scale = 1.0f;                                      // the desktop's DPI / 96
};

// Ends the process through the failure path when a required part of `link` is missing.
std::shared_ptr<Win32Shell> make_win32_shell(ShellWindowLink link);

}  // namespace nuvra::native::shell
