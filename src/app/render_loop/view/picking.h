// Pointing at the picture: a pointer position in window pixels becomes a point of one eye's
// picture (side by side, top-bottom or a single view, zoomed and panned), a point of the shown,
// disparity-shifted picture is traced back to the source, a zoomed flat view is panned by a drag,
// and a sampled picture's colour is read (whether the pointer is over the UI is the UI context's
// `pointer_in_any_rect`). Pure functions over the inputs; render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/render_loop/view/framing.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::view {

enum class Arrangement : std::uint8_t { SideBySide = 0, TopBottom = 1, Single = 2 };
// Top-bottom for the stacked output modes, side by side for the side-by-side ones shown in the
// window, one view for every other; one view also while the UI is drawn twice (`duplicated_ui` of
// the current window mode).
Arrangement pick_arrangement(OutputMode mode, bool duplicated_ui);

// The view's zoom, pan and offset values as the shared state keeps them.
struct ViewTransform {
    float zoom = 1;
    std::array<float, 2> offset{};
    std::array<float, 2> view_size{1, 1};
    std::array<float, 2> view_origin{};
};

// A disparity grid of the current picture: width x height values, row by row.
struct DisparityGrid {
    std::uint32_t width = 0, height = 0;
    std::vector<float> values;
};
// Bilinear sample at a normalised point, the point limited to the grid.
float disparity_at(const DisparityGrid& grid, float x, float y);

enum class PickMode : std::uint8_t { TopBottom = 0, SideBySide = 1, Single = 2, Off = 4 };

struct PickGeometry {
    float view_width = 0, view_height = 0;
    ViewTransform view;
    const DisparityGrid* disparity = nullptr;
    PickMode pick_mode = PickMode::Single;
    bool trace_second = false;  // which half is traced back through the disparity
    Arrangement arrangement = Arrangement::Single;
    OutputMode output_mode = OutputMode::Sbs;
};

// The window facts picking reads.
struct PickInputs {
    OutputMode output_mode = OutputMode::Sbs;
    bool duplicated_ui = false;  // of the current window mode (fullscreen or windowed)
    bool swap_eyes = false;      // the display's eye swap of the current window mode
    ViewTransform view;
};
PickGeometry stereo_pick_state(const PickInputs& in, float view_width, float view_height,
                               const DisparityGrid* disparity);

// The pointer in one eye's picture, the view undone, each coordinate limited to [0, 1].
std::pair<float, float> pointer_to_picture(const PickGeometry& geometry, float x, float y);
// Whether the pointer lies on the picture (the same mapping, unlimited).
bool pointer_on_picture(const PickGeometry& geometry, float x, float y);
// `pointer_to_picture` for a given arrangement, view size and view.
std::pair<float, float> pointer_in_eye(Arrangement arrangement, std::pair<float, float> view_size,
                                       const ViewTransform& view, std::pair<float, float> pointer);

// The traced point and its flag: clear when the point was traced through the disparity; set when
// the view point itself is given in the traced half (no grid, or nothing to shift); for a pointer
// in the other half of a side-by-side or top-bottom view, whether it lies in the second half.
struct TracedPoint {
    std::pair<float, float> point;
    bool flag = true;
};
TracedPoint trace_through_disparity(const PickGeometry& geometry, float x, float y);

struct SpreadPick {
    std::pair<float, float> point;
    float spread = 0;  // the larger vertical distance to the points picked just above and below
};
SpreadPick pick_with_spread(const PickGeometry& geometry, float y_scale, float x, float y);

// ---- The window's virtual view ----

// The window as the flat view's pointer maths see it.
struct PointerWindow {
    std::uint32_t width = 0, height = 0;  // the window's client size
    float ui_scale = 1;
    Arrangement arrangement = Arrangement::SideBySide;
};
// The virtual view size: the window scaled to a height of max(h / max(h / 1080, ui scale), 480)
// and divided by 1.125; 1920 x 1080 without a window size.
std::pair<float, float> virtual_view_size(const PointerWindow& window);
// The shared state's pointer in the eye picture's coordinates (0..1 each), without the view undo.
std::pair<float, float> pointer_eye_point(const PointerWindow& window, std::pair<float, float> pointer);

// The pointer position and the pan at the start of a drag.
struct PanDrag {
    std::pair<float, float> start_pointer;
    float start_pan_x = 0, start_pan_y = 0;
};
// Moves the zoomed flat view with the pointer (nothing at zoom 1 or below), pulling a zoom above
// the limit back and keeping the pan on the picture.
void drag_flat_view_pan(native::shell::FlatView& view, const PointerWindow& window, const PanDrag& drag, float x, float y);
// The pointer in the eye picture as -1..1 coordinates, v pointing up.
std::pair<float, float> pointer_to_eye_ndc(const native::shell::FlatView& view, const PointerWindow& window, float x,
                                           float y);

// ---- Pictures ----

// A CPU copy of a rendered picture: half floats (RGBA per pixel, row by row) and its camera.
struct SampledPicture {
    std::vector<std::uint16_t> texels;
    std::uint32_t width = 0, height = 0;
    std::array<std::array<float, 3>, 3> camera{};  // rows
    std::array<float, 2> scale{1, 1};
    float offset_x = 0;
};
// The colour the picture shows where `point` is seen; none behind the camera, outside the
// picture, or for an empty picture.
std::optional<std::array<float, 4>> sample_picture_at_point(const SampledPicture& picture, std::array<float, 3> point);

// The end of a copy of selected text to the clipboard: a failure is logged.
void on_text_copied(const std::optional<std::string>& error);

}  // namespace nuvra::app::render_loop::view
