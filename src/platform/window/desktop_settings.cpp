// Desktop settings read from X11's resource database: the DPI and the pointer size, and the
// watch for their changes.
#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/window/internal/x11.h"
#include "platform/window/window.h"

namespace nuvra::platform::window {
namespace {

constexpr float kDefaultDpi = 96.0f;

std::optional<std::uint32_t> parse_size(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// A short-lived connection of its own, so that any thread may ask.
struct OwnDisplay {
    ::Display* display = XOpenDisplay(nullptr);
    ~OwnDisplay() {
        if (display) XCloseDisplay(display);
    }
};

std::optional<std::uint32_t> pointer_size_from(void* display) {
    if (const auto resource = internal::x11::read_resource(display, "Xcursor.size"))
        if (const auto size = parse_size(*resource)) return size;
    if (const char* variable = std::getenv("XCURSOR_SIZE")) return parse_size(variable);
    return std::nullopt;
}

}  // namespace

float system_dpi() {
    OwnDisplay own;
    const auto resource = internal::x11::read_resource(own.display, "Xft.dpi");
    if (!resource) return kDefaultDpi;
    try {
        const float dpi = std::stof(*resource);
        return dpi > 0 ? dpi : kDefaultDpi;
    } catch (const std::exception&) {
        return kDefaultDpi;
    }
}

std::optional<std::uint32_t> pointer_size_setting() {
    OwnDisplay own;
    return pointer_size_from(own.display);
}

Result<std::unique_ptr<SettingsWatch>> SettingsWatch::open() {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return fail(ErrorKind::Unsupported, "no X11 display to watch");
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    return std::unique_ptr<SettingsWatch>(new SettingsWatch(display));
}

SettingsWatch::~SettingsWatch() { XCloseDisplay(static_cast<::Display*>(display_)); }

Result<void> SettingsWatch::wait_for_change() {
    auto* display = static_cast<::Display*>(display_);
    const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
    for (;;) {
        XEvent event;
        if (XNextEvent(display, &event) != 0) return fail(ErrorKind::Io, "the display connection broke");
        if (event.type == PropertyNotify && event.xproperty.atom == resources) return {};
    }
}

std::optional<std::uint32_t> SettingsWatch::pointer_size() const { return pointer_size_from(display_); }

}  // namespace nuvra::platform::window
