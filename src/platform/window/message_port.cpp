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

std::uint64_t pack_point(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}
std::int32_t packed_x(std::uint64_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)); }
std::int32_t packed_y(std::uint64_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)); }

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
