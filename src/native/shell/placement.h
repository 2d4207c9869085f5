// Where the render window opens: the default size for the desktop's DPI fitted to the primary
// display's work area, the saved rectangle when enough of it is visible, and a cascade step away
// from the windows of other instances. Pure functions (they log what they decide); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window/displays.h"

namespace nuvra::native::shell {

// The client size the window is designed for, at 96 DPI.
inline constexpr std::uint32_t kReferenceClientWidth = 1920, kReferenceClientHeight = 1080;

struct DefaultSize {
    std::uint32_t client_width = 0, client_height = 0;
    std::uint32_t outer_width = 0, outer_height = 0;
};

// The reference size scaled by max(dpi / 96, 1), then shrunk (never grown) so that it fits the
// work area with the frame around it. Without a work area, 1280 x 720 is assumed.
DefaultSize default_window_size(float dpi, std::uint32_t frame_width, std::uint32_t frame_height,
                                const std::optional<platform::window::Rect>& work_area);

// The saved window rectangle (all four values present, width and height at least 1), moved and
// shrunk into the work area of its display; nothing when it is incomplete or when less than
// 120 x 40 pixels of it are visible on any display (logged).
std::optional<platform::window::Rect> saved_placement(std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                                                      std::optional<std::int32_t> width,
                                                      std::optional<std::int32_t> height,
                                                      const std::vector<platform::window::DisplayInfo>& displays);

// The distance between cascaded windows at a DPI: a caption and a frame (31 px at 96 DPI).
std::int32_t cascade_step(float dpi);

// Moves `rect` right and down by `step` while it lies (within step / 2) on another window's
// top-left corner, at most 32 times; back to the work area's top-left corner when it would leave
// it.
platform::window::Rect cascade(platform::window::Rect rect, const std::vector<platform::window::Rect>& others,
                               const std::vector<platform::window::DisplayInfo>& displays, std::int32_t step);

}  // namespace nuvra::native::shell
