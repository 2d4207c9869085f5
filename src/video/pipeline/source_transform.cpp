#include <algorithm>
#include <cmath>

#include "video/pipeline/depth_input.h"

namespace nuvra::video::pipeline {
namespace {

bool same(const NormRect& a, const NormRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// A point of the shown picture in the decoded picture's orientation (the shown picture is the
// decoded one turned clockwise by `q` quarter turns).
std::array<float, 2> turned_back(float x, float y, std::uint32_t q) {
    switch (q & 3u) {
        case 1: return {1 - y, x};
        case 2: return {1 - x, 1 - y};
        case 3: return {y, 1 - x};
        default: return {x, y};
    }
}

}  // namespace

NormRect inference_region_at(const InferenceRegion& r, std::chrono::steady_clock::time_point now) {
    const float t = std::chrono::duration<float>(now - r.started).count();
    if (same(r.start, r.target) || t >= 1.0f) return r.target;
    const float k = std::clamp(t, 0.0f, 1.0f);
    const float w = k * k * (3 - 2 * k);
    auto ease = [w](float a, float b) { return a + (b - a) * w; };
    const float left = ease(r.start.x, r.target.x);
    const float top = ease(r.start.y, r.target.y);
    const float right_margin = ease(1 - r.start.x - r.start.w, 1 - r.target.x - r.target.w);
    const float bottom_margin = ease(1 - r.start.y - r.start.h, 1 - r.target.y - r.target.h);
    return {left, top, 1 - right_margin - left, 1 - bottom_margin - top};
}

SourceTransform update_source_transform(SourceTransformState& state, const NormRect& crop, std::uint32_t quarter_turns,
                                        std::chrono::steady_clock::time_point now) {
    const std::uint32_t q = quarter_turns & 3u;
    if (!state.last || !same(state.last->first, crop) || state.last->second != q) {
        state.last = std::pair{crop, q};
        ++state.generation;
        state.region = {.start = {}, .target = {}, .started = now};
    }
    SourceTransform out{.crop = crop, .region = inference_region_at(state.region, now), .generation = state.generation};
    const NormRect& r = out.region;
    const auto a = turned_back(r.x, r.y, q);
    const auto b = turned_back(r.x + r.w, r.y + r.h, q);
    const float x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
    const float w = std::abs(b[0] - a[0]), h = std::abs(b[1] - a[1]);
    out.source_window = {crop.w * w, crop.h * h, crop.x + crop.w * x0, crop.y + crop.h * y0};
    return out;
}

}  // namespace nuvra::video::pipeline
