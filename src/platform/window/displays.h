// Displays of the desktop as the window layer sees them, and the rectangle rules that placement
// and fullscreen share: which display a rectangle belongs to, and whether enough of it is
// visible. Pure values and functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::platform::window {

// A screen rectangle in desktop pixels; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return static_cast<std::int64_t>(right) - left; }
    std::int64_t height() const { return static_cast<std::int64_t>(bottom) - top; }
    bool operator==(const Rect&) const = default;
};

// The rectangle at (x, y) of the given size, right and bottom saturated to the i32 range.
Rect rect_at(std::int32_t x, std::int32_t y, std::int64_t width, std::int64_t height);

// Width and height of the overlap of two rectangles; either may be zero or negative.
struct Overlap {
    std::int64_t width = 0, height = 0;
};
Overlap overlap(const Rect& a, const Rect& b);

struct DisplayMode {
    std::uint32_t width = 0, height = 0;
    std::uint32_t refresh_hz = 0;  // 0: unknown
    bool operator==(const DisplayMode&) const = default;
};

struct DisplayInfo {
    int index = 0;                    // the display's number in this enumeration
    std::string name;                 // as the display system names it
    Rect bounds;                      // the whole display
    Rect work_area;                   // without panels and docks
    std::optional<DisplayMode> mode;  // absent when it cannot be read
    bool primary = false;
    bool operator==(const DisplayInfo&) const = default;
};

// MonitorFromRect: the display with the largest overlap; with none, nothing (`nearest` false)
// or the display whose bounds lie closest to the rectangle (`nearest` true).
const DisplayInfo* display_for_rect(const std::vector<DisplayInfo>& displays, const Rect& rect, bool nearest);

// The primary display; the first one when none is marked; null when there are none.
const DisplayInfo* primary_display(const std::vector<DisplayInfo>& displays);

// A rectangle counts as visible on a display when at least this much of it lies in the
// display's work area.
inline constexpr std::int64_t kMinVisibleWidth = 120;
inline constexpr std::int64_t kMinVisibleHeight = 40;
bool is_visible_on(const Rect& rect, const DisplayInfo& display);

}  // namespace nuvra::platform::window
