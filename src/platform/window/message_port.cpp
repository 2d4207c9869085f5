#include <SDL.h>

#include "platform/window/window.h"

namespace nuvra::platform::window {

bool MessagePort::push(Item item) {
    if (!items_.try_push(std::move(item))) return false;  // closed
    // Wakes a loop waiting in SDL_WaitEvent; SDL's queue takes pushes from any thread.
    SDL_Event wake{};
    wake.type = wake_event_type_;
    return SDL_PushEvent(&wake) >= 0;
}

bool MessagePort::post(Message message) { return push({std::move(message), {}}); }

bool MessagePort::post_task(std::function<void()> task) { return push({{}, std::move(task)}); }

void MessagePort::close() {
    items_.close();
    items_.clear();
}

std::vector<DisplayInfo> WindowFacts::displays() const {
    std::lock_guard lock(mutex_);
    return displays_;
}

void WindowFacts::set_displays(std::vector<DisplayInfo> displays, int window_display) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
    display_index_ = window_display;
}

}  // namespace nuvra::platform::window
