#include "native/shell/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "logging/logging.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell";
constexpr int kMaxCascadeMoves = 32;

// Rounded half away from zero, at least 1, as an unsigned 32-bit size.
std::uint32_t to_size(float value) {
    const float rounded = std::round(value);
    if (!(rounded >= 1.0f)) return 1;
    if (rounded >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > 4294967295u - b ? 4294967295u : a + b;
}

}  // namespace

DefaultSize default_window_size(float dpi, std::uint32_t frame_width, std::uint32_t frame_height,
                                const std::optional<pw::Rect>& work_area) {
    const float scale = std::max(dpi / 96.0f, 1.0f);
    std::uint32_t cw = to_size(kReferenceClientWidth * scale), ch = to_size(kReferenceClientHeight * scale);
    std::int64_t work_width = 1280, work_height = 720;
    if (work_area) {
        work_width = std::max<std::int64_t>(work_area->width(), 0);
        work_height = std::max<std::int64_t>(work_area->height(), 0);
    } else {
        NUVRA_LOG_WARN(kLogTarget, "no information on the primary display; defaulting work area to 1280x720");
    }
    const float available_w = work_width > frame_width ? static_cast<float>(work_width - frame_width) : 0.0f;
    const float available_h = work_height > frame_height ? static_cast<float>(work_height - frame_height) : 0.0f;
    const float fit = std::min({1.0f, available_w / static_cast<float>(cw), available_h / static_cast<float>(ch)});
    cw = to_size(static_cast<float>(cw) * fit);
    ch = to_size(static_cast<float>(ch) * fit);
    return {cw, ch, saturating_add(frame_width, cw), saturating_add(frame_height, ch)};
}

std::optional<pw::Rect> saved_placement(std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                                        std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                                        const std::vector<pw::DisplayInfo>& displays) {
    if (!x || !y || !width || !height || *width < 1 || *height < 1) return std::nullopt;
    const pw::Rect saved = pw::rect_at(*x, *y, *width, *height);
    const pw::DisplayInfo* display = pw::display_for_rect(displays, saved, false);
    if (!display || !pw::is_visible_on(saved, *display)) {
        NUVRA_LOG_INFO(kLogTarget, "saved window rect {},{} {}x{} not on any connected monitor; using default placement",
                       *x, *y, *width, *height);
        return std::nullopt;
    }
    const pw::Rect& work = display->work_area;
    const std::int64_t w = std::max<std::int64_t>(std::min(work.width(), saved.width()), 0);
    const std::int64_t h = std::max<std::int64_t>(std::min(work.height(), saved.height()), 0);
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(work.left, std::min<std::int64_t>(saved.left, work.right - w)));
    const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(work.top, std::min<std::int64_t>(saved.top, work.bottom - h)));
    const pw::Rect fitted = pw::rect_at(left, top, w, h);
    if (fitted != saved)
        NUVRA_LOG_INFO(kLogTarget, "saved window rect {},{} {}x{} does not fit its monitor; opening at {},{} {}x{}", *x, *y,
                       *width, *height, left, top, w, h);
    return fitted;
}

std::int32_t cascade_step(float dpi) {
    const auto step = static_cast<std::int32_t>(std::lround(31.0f * std::max(dpi, 1.0f) / 96.0f));
    return step < 3 ? 2 : step;
}

pw::Rect cascade(pw::Rect rect, const std::vector<pw::Rect>& others, const std::vector<pw::DisplayInfo>& displays,
                 std::int32_t step) {
    if (others.empty()) return rect;
    const pw::DisplayInfo* display = pw::display_for_rect(displays, rect, true);
    const pw::Rect area = display ? display->work_area : rect;
    const std::int32_t near = step / 2;
    for (int move = 0; move < kMaxCascadeMoves; ++move) {
        const bool covered = std::any_of(others.begin(), others.end(), [&](const pw::Rect& other) {
            return std::abs(static_cast<std::int64_t>(other.left) - rect.left) < near &&
                   std::abs(static_cast<std::int64_t>(other.top) - rect.top) < near;
        });
        if (!covered) break;
        const std::int64_t width = rect.width(), height = rect.height();
        rect = pw::rect_at(rect.left + step, rect.top + step, width, height);
        if (rect.right > area.right || rect.bottom > area.bottom) rect = pw::rect_at(area.left, area.top, width, height);
    }
    return rect;
}

}  // namespace nuvra::native::shell
