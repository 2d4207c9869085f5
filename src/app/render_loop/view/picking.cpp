#include "app/render_loop/view/picking.h"

#include <algorithm>
#include <cmath>

#include "core/float16.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::view {
namespace {

using Point = std::pair<float, float>;

// The pointer in one eye's picture before the view is undone: limited to the view, then mapped
// into the half it lies in.
Point eye_mapping(Arrangement arrangement, float width, float height, float x, float y, bool limit_u) {
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    x = std::clamp(x, 0.0f, w);
    y = std::clamp(y, 0.0f, h);
    switch (arrangement) {
        case Arrangement::SideBySide: {
            const float half = std::max(width / 2, 1.0f);
            const float u = (x >= half ? x - half : x) / half;
            return {limit_u ? std::clamp(u, 0.0f, 1.0f) : u, y / h};
        }
        case Arrangement::TopBottom: {
            const float half = std::max(height / 2, 1.0f);
            return {x / w, (y >= half ? y - half : y) / half};
        }
        case Arrangement::Single: break;
    }
    return {x / w, y / h};
}

// The view's zoom and pan undone around the view's centre.
Point undo_view(const ViewTransform& view, Point uv) {
    Point out;
    for (int axis = 0; axis < 2; ++axis) {
        const float origin = view.view_origin[axis], size = std::max(view.view_size[axis], 1e-6f);
        const float centre = origin + view.view_size[axis] / 2;
        const float value = axis == 0 ? uv.first : uv.second;
        const float p = ((value - centre) / view.zoom + centre + view.offset[axis] - origin) / size;
        (axis == 0 ? out.first : out.second) = p;
    }
    return out;
}

Point clamped(Point p) { return {std::clamp(p.first, 0.0f, 1.0f), std::clamp(p.second, 0.0f, 1.0f)}; }

}  // namespace

Arrangement pick_arrangement(OutputMode mode, bool duplicated_ui) {
    switch (mode) {
        case OutputMode::Tb: case OutputMode::FramePacked: case OutputMode::TbFull:
            return duplicated_ui ? Arrangement::Single : Arrangement::TopBottom;
        case OutputMode::Sbs: case OutputMode::SbsFull:
            return duplicated_ui ? Arrangement::Single : Arrangement::SideBySide;
        default: return Arrangement::Single;  // Leia SR and Katanga show their side-by-side frame elsewhere
    }
}

float disparity_at(const DisparityGrid& grid, float x, float y) {
    if (grid.width == 0 || grid.height == 0 || grid.values.size() < std::size_t{grid.width} * grid.height) return 0;
    const float gx = std::clamp(x, 0.0f, 1.0f) * (grid.width - 1), gy = std::clamp(y, 0.0f, 1.0f) * (grid.height - 1);
    const auto x0 = static_cast<std::uint32_t>(gx), y0 = static_cast<std::uint32_t>(gy);
    const std::uint32_t x1 = std::min(x0 + 1, grid.width - 1), y1 = std::min(y0 + 1, grid.height - 1);
    const float fx = gx - x0, fy = gy - y0;
    const auto at = [&](std::uint32_t cx, std::uint32_t cy) { return grid.values[std::size_t{cy} * grid.width + cx]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

PickGeometry stereo_pick_state(const PickInputs& in, float view_width, float view_height,
                               const DisparityGrid* disparity) {
    const OutputMode output = in.output_mode;
    const Arrangement arrangement = pick_arrangement(output, in.duplicated_ui);
    PickMode mode = arrangement == Arrangement::SideBySide ? PickMode::SideBySide
                    : arrangement == Arrangement::TopBottom ? PickMode::TopBottom
                                                            : PickMode::Single;
    const bool mono = output == OutputMode::MonoLeft || output == OutputMode::MonoRight;
    if (!mono && (output == OutputMode::LeiaSr || output == OutputMode::Katanga || in.duplicated_ui)) mode = PickMode::Off;
    bool trace_second = !in.swap_eyes;
    if (arrangement == Arrangement::Single) {
        if (output == OutputMode::Anaglyph || output == OutputMode::Interleaved || output == OutputMode::LeiaSr ||
            output == OutputMode::None)
            trace_second = true;
        else if (output == OutputMode::MonoRight)
            trace_second = in.swap_eyes;
    }
    return {.view_width = view_width,
            .view_height = view_height,
            .view = in.view,
            .disparity = disparity,
            .pick_mode = mode,
            .trace_second = trace_second,
            .arrangement = arrangement,
            .output_mode = output};
}

std::pair<float, float> pointer_to_picture(const PickGeometry& g, float x, float y) {
    return clamped(undo_view(g.view, eye_mapping(g.arrangement, g.view_width, g.view_height, x, y, true)));
}

bool pointer_on_picture(const PickGeometry& g, float x, float y) {
    const Point p = undo_view(g.view, eye_mapping(g.arrangement, g.view_width, g.view_height, x, y, false));
    return p.first >= 0 && p.first <= 1 && p.second >= 0 && p.second <= 1;
}

std::pair<float, float> pointer_in_eye(Arrangement arrangement, std::pair<float, float> view_size,
                                       const ViewTransform& view, std::pair<float, float> pointer) {
    return clamped(
        undo_view(view, eye_mapping(arrangement, view_size.first, view_size.second, pointer.first, pointer.second, true)));
}

TracedPoint trace_through_disparity(const PickGeometry& g, float x, float y) {
    const auto [u, v] = pointer_to_picture(g, x, y);
    float shift = 0.5f;
    switch (g.pick_mode) {
        case PickMode::Single: shift = g.trace_second ? 0.0f : 1.0f; break;
        case PickMode::SideBySide:
        case PickMode::TopBottom: {
            const bool second = g.pick_mode == PickMode::SideBySide ? x >= std::max(g.view_width / 2, 1.0f)
                                                                    : y >= std::max(g.view_height / 2, 1.0f);
            if (second != g.trace_second) return {{u, v}, second};
            shift = 1.0f;
            break;
        }
        default:
            if (static_cast<std::uint8_t>(g.pick_mode) == 3) {
                if (g.trace_second) return {{u, v}, true};
                shift = 1.0f;
            }
            break;
    }
    if (!g.disparity || shift == 0.0f || g.disparity->width < 2) return {{u, v}, true};
    const auto n = static_cast<float>(g.disparity->width);
    const float r = 0.14f * shift + 1.0f / n, step = 0.5f / (n - 1);
    const int count = static_cast<int>(std::ceil(2 * r / step)) + 1;
    const auto error = [&](float c) { return std::fabs(shift * disparity_at(*g.disparity, c, v) + c - u); };
    float best = 0, best_error = 0, best_disparity = 0;
    for (int i = 0; i < count; ++i) {
        const float c = std::clamp(u - r + i * step, 0.0f, 1.0f);
        const float d = disparity_at(*g.disparity, c, v), f = std::fabs(shift * d + c - u);
        // Among the candidates that land within a step, the nearest one in depth (smallest
        // disparity) wins; otherwise the one that lands nearest.
        const bool take = i == 0 || (f <= step ? best_error > step || best_disparity > d
                                               : best_error > step && best_error > f);
        if (take) best = c, best_error = f, best_disparity = d;
    }
    float fine = best, fine_error = std::numeric_limits<float>::infinity();
    for (int j = -16; j <= 16; ++j) {
        const float c = std::clamp(best + j * step / 16, 0.0f, 1.0f);
        if (const float f = error(c); f < fine_error) fine = c, fine_error = f;
    }
    return {{std::clamp(fine, 0.0f, 1.0f), v}, false};
}

SpreadPick pick_with_spread(const PickGeometry& g, float y_scale, float x, float y) {
    float c = y_scale * 0.025f;
    const settings::Packing packing = settings::packing_of(g.output_mode);
    if (packing.eye_share == settings::Packing::EyeShare::FramePacked) c *= 24.0f / 49.0f;
    else if (packing.layout == settings::Packing::Layout::TopBottom) c *= 0.5f;  // each eye has half the height
    const Point centre = trace_through_disparity(g, x, y).point;
    const float below = std::fabs(trace_through_disparity(g, x, y + c).point.second - centre.second);
    const float above = std::fabs(trace_through_disparity(g, x, y - c).point.second - centre.second);
    return {centre, std::fmax(below, above)};
}

std::pair<float, float> virtual_view_size(const PointerWindow& window) {
    if (window.width == 0 || window.height == 0) return {1920.0f, 1080.0f};
    const float h = static_cast<float>(window.height);
    const float scale = std::isfinite(window.ui_scale) && window.ui_scale > 0 ? window.ui_scale : 1.0f;
    const float g = std::max(h / std::max(h / 1080.0f, scale), 480.0f);
    return {window.width / (h / g) / 1.125f, g / 1.125f};
}

std::pair<float, float> pointer_eye_point(const PointerWindow& window, std::pair<float, float> pointer) {
    const auto [w, h] = virtual_view_size(window);
    return eye_mapping(window.arrangement, w, h, pointer.first, pointer.second, true);
}

void drag_flat_view_pan(native::shell::FlatView& view, const PointerWindow& window, const PanDrag& drag, float x,
                        float y) {
    const float zoom = view.zoom;
    if (!(zoom > 1)) return;
    auto [sx, sy] = virtual_view_size(window);
    if (window.arrangement == Arrangement::SideBySide) sx /= 2;  // the drag moves within one eye
    if (window.arrangement == Arrangement::TopBottom) sy /= 2;
    float pan_x = drag.start_pan_x, pan_y = drag.start_pan_y;
    if (sx > 0) pan_x = drag.start_pan_x - (x - drag.start_pointer.first) / (zoom * sx);
    if (sy > 0) pan_y = drag.start_pan_y - (y - drag.start_pointer.second) / (zoom * sy);
    const float z = std::min(std::max(2 * view.one_to_one_zoom.load(), 10.0f), std::max(zoom, 1.0f));
    view.zoom = z;
    const float fit_width = view.fit_width, fit_height = view.fit_height, span = view.pan_span_x;
    const float lx = fit_width <= 0 || z <= 1 ? 0.0f : std::max(0.0f, fit_width * 0.5f - span * 0.5f / z);
    const float ly = fit_height <= 0 || z <= 1 ? 0.0f : std::max(0.0f, fit_height * 0.5f - 0.5f / z);
    view.pan_x = std::clamp(pan_x, -lx, lx);
    view.pan_y = std::clamp(pan_y, -ly, ly);
}

std::pair<float, float> pointer_to_eye_ndc(const native::shell::FlatView& view, const PointerWindow& window, float x,
                                           float y) {
    auto [sx, sy] = virtual_view_size(window);
    sx = std::max(sx, 1.0f);
    sy = std::max(sy, 1.0f);
    const auto [u, v] = eye_mapping(window.arrangement, sx, sy, x, y, true);
    return {(u - view.span_start_x) / std::max(view.pan_span_x.load(), 1e-6f) * 2 - 1, 1 - 2 * std::clamp(v, 0.0f, 1.0f)};
}

std::optional<std::array<float, 4>> sample_picture_at_point(const SampledPicture& picture, std::array<float, 3> point) {
    const auto row = [&](std::size_t i) {
        return picture.camera[i][0] * point[0] + picture.camera[i][1] * point[1] + picture.camera[i][2] * point[2];
    };
    const float w = row(2);
    if (w <= 1e-6f) return std::nullopt;  // behind the camera
    const float cx = row(0) * picture.scale[0] / w + picture.offset_x, cy = row(1) * picture.scale[1] / w;
    const float u = cx * 0.5f + 0.5f, v = 0.5f - cy * 0.5f;
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return std::nullopt;
    const std::uint32_t width = picture.width, height = picture.height;
    if (width == 0 || height == 0 || picture.texels.size() < 4ull * width * height) return std::nullopt;
    const float tx = std::clamp(u * width - 0.5f, 0.0f, width - 1.0f);
    const float ty = std::clamp(v * height - 0.5f, 0.0f, height - 1.0f);
    const auto x0 = static_cast<std::uint32_t>(tx), y0 = static_cast<std::uint32_t>(ty);
    const std::uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = tx - x0, fy = ty - y0;
    const auto texel = [&](std::uint32_t x, std::uint32_t y, std::size_t channel) {
        return half_to_float(picture.texels[4 * (x + std::size_t{width} * y) + channel]);
    };
    std::array<float, 4> colour{};
    for (std::size_t c = 0; c < 4; ++c)
        colour[c] = texel(x0, y0, c) * (1 - fx) * (1 - fy) + texel(x1, y0, c) * fx * (1 - fy) +
                    texel(x0, y1, c) * (1 - fx) * fy + texel(x1, y1, c) * fx * fy;
    return colour;
}

void on_text_copied(const std::optional<std::string>& error) {
    if (error) NUVRA_LOG_WARN("nuvra::app::render_loop", "copy selected text: {}", *error);
}

}  // namespace nuvra::app::render_loop::view
