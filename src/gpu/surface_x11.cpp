// Surfaces of X11 windows on an X connection of their own. On the connection of the window
// system, the driver's presentation replies would take the window's events off the socket while
// the window's thread waits on it, and that thread would sleep through them (a close request
// among them).
#include <fmt/core.h>

#include "gpu/internal/vk.h"

// After the program's headers: Xlib's macros (None, Status, ...) would spoil them.
#include <SDL.h>
#include <SDL_syswm.h>
#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>

namespace nuvra::gpu::detail {

std::optional<Result<Surface>> x11_window_surface(const Instance& instance, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    const char* display_name = XDisplayString(info.info.x11.display);
    const auto window_id = static_cast<xcb_window_t>(info.info.x11.window);
    xcb_connection_t* connection = xcb_connect(display_name, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail(ErrorKind::Unsupported, fmt::format("window surface creation failed: no X connection to {}",
                                                        display_name ? display_name : "the display"));
    }
    std::shared_ptr<void> owner(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
    return Surface::create(
        instance,
        [connection, window_id](void* vk_instance) -> Result<std::uint64_t> {
            const VkXcbSurfaceCreateInfoKHR create{.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR,
                                                   .connection = connection,
                                                   .window = window_id};
            VkSurfaceKHR surface = VK_NULL_HANDLE;
            if (const VkResult r = vkCreateXcbSurfaceKHR(static_cast<VkInstance>(vk_instance), &create, nullptr, &surface);
                r != VK_SUCCESS)
                return fail(ErrorKind::Unsupported,
                            fmt::format("window surface creation failed (VkResult {})", static_cast<int>(r)));
            return reinterpret_cast<std::uint64_t>(surface);
        },
        std::move(owner));
}

}  // namespace nuvra::gpu::detail
