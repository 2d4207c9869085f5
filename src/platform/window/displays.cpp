#include "platform/window/displays.h"

#include <algorithm>
#include <limits>

namespace nuvra::platform::window {
namespace {

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Squared distance between the rectangles' nearest points (0 when they touch or overlap).
std::int64_t distance_squared(const Rect& a, const Rect& b) {
    const std::int64_t dx = std::max<std::int64_t>({0, static_cast<std::int64_t>(b.left) - a.right,
                                                    static_cast<std::int64_t>(a.left) - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, static_cast<std::int64_t>(b.top) - a.bottom,
                                                    static_cast<std::int64_t>(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

Rect rect_at(std::int32_t x, std::int32_t y, std::int64_t width, std::int64_t height) {
    return {x, y, saturate_i32(static_cast<std::int64_t>(x) + width), saturate_i32(static_cast<std::int64_t>(y) + height)};
}

Overlap overlap(const Rect& a, const Rect& b) {
    return {static_cast<std::int64_t>(std::min(a.right, b.right)) - std::max(a.left, b.left),
            static_cast<std::int64_t>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top)};
}

const DisplayInfo* display_for_rect(const std::vector<DisplayInfo>& displays, const Rect& rect, bool nearest) {
    const DisplayInfo* best = nullptr;
    std::int64_t best_area = 0;
    for (const DisplayInfo& display : displays) {
        const Overlap o = overlap(rect, display.bounds);
        const std::int64_t area = o.width > 0 && o.height > 0 ? o.width * o.height : 0;
        if (area > best_area) best = &display, best_area = area;
    }
    if (best || !nearest) return best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const DisplayInfo& display : displays) {
        const std::int64_t d = distance_squared(rect, display.bounds);
        if (d < best_distance) best = &display, best_distance = d;
    }
    return best;
}

const DisplayInfo* primary_display(const std::vector<DisplayInfo>& displays) {
    for (const DisplayInfo& display : displays)
        if (display.primary) return &display;
    return displays.empty() ? nullptr : &displays.front();
}

bool is_visible_on(const Rect& rect, const DisplayInfo& display) {
    const Overlap o = overlap(rect, display.work_area);
    return o.width >= kMinVisibleWidth && o.height >= kMinVisibleHeight;
}

}  // namespace nuvra::platform::window
