// The X11 handles SDL keeps, reached through its window-manager information.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/window/internal/x11.h"

namespace nuvra::platform::window::internal::x11 {

Connection connection_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window, DefaultRootWindow(info.info.x11.display)};
}

const void* x_event_of(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return nullptr;
    return &event.syswm.msg->msg.x11.event;
}

}  // namespace nuvra::platform::window::internal::x11
