#include "app/render_loop/depth/pacing.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "logging/logging.h"

namespace nuvra::app::render_loop::depth {
namespace {

constexpr const char* kTimingTarget = "nuvra::app::render_loop::depth::timing";

std::uint32_t steps_of(double ratio) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(ratio), 1.0, 4.0));
}

double one_decimal(float ms) { return std::round(static_cast<double>(ms) * 10.0) / 10.0; }

// The stride one step from `d`: up when the frame cost passed the next multiple of the frame
// interval, down only well below the lower one (the step down lags, so the stride does not flicker).
std::uint32_t step_stride(std::uint32_t d, float e, float f) {
    switch (d) {
        case 1: return e > 1.2f * f ? 2 : 1;
        case 2: return e > 2 * f ? 3 : e < 1.02f * f ? 1 : 2;
        case 3: return e > 3 * f ? 4 : e < 1.8f * f ? 2 : 3;
        default: return e < 2.82f * f ? 3 : 4;
    }
}

}  // namespace

float sleep_for_ms(float ms) {
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<float, std::milli>(ms));
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

FrameTiming pace_depth_frame(const DepthTiming& timing, FrameTiming frame, const Sleeper& sleep) {
    const float slack = static_cast<float>(timing.min_frame_ms.load()) - std::max(frame.inference_ms + frame.normalize_ms, 0.0f);
    if (slack > 0) frame.inference_ms += sleep(slack);
    return frame;
}

FrameTiming apply_simulated_inference_time(std::uint32_t simulated_ms, FrameTiming frame, const Sleeper& sleep) {
    const float extra = static_cast<float>(simulated_ms) - (frame.inference_ms + frame.normalize_ms);
    if (simulated_ms > 0 && extra > 0) frame.inference_ms += sleep(extra);
    return frame;
}

void record_depth_timing(DepthTiming& t, const FrameTiming& frame) {
    t.last_inference_ms = frame.inference_ms;
    t.last_inference_cpu_ms = frame.inference_cpu_ms;
    t.last_normalize_ms = frame.normalize_ms;
    const double micros = std::clamp(static_cast<double>(frame.inference_ms) * 1000.0, 0.0, 1.8e19);
    t.inference_us_total += static_cast<std::uint64_t>(micros);
    ++t.frames_total;
    const float total = frame.inference_ms + frame.normalize_ms;
    if (log::level_enabled(log::Level::Trace))
        NUVRA_LOG_TRACE_F(kTimingTarget,
                          ({{"inference_ms", one_decimal(frame.inference_ms)},
                            {"inference_cpu_ms", one_decimal(frame.inference_cpu_ms)},
                            {"normalize_ms", one_decimal(frame.normalize_ms)},
                            {"total_ms", one_decimal(total)}}),
                          "depth frame");

    const float previous = t.frame_ms_avg.load();
    const float e = previous == 0 ? total : 0.2f * total + 0.8f * previous;
    t.frame_ms_avg = e;
    const float display = t.display_interval_ms.load(), measured = t.frame_interval_ms.load();
    const float f = std::isnan(measured) ? display : std::max(display, measured);
    float h = e;
    if (t.extra_timing.load()) {
        const float a = t.extra_a_ms.load(), b = t.extra_b_ms.load(), c = t.extra_c_ms.load();
        h = std::max(e, a + b + c > 0 ? a + b : 0.0f);
    }
    const std::uint32_t l = f <= 0 || h <= 0 ? 1 : steps_of(static_cast<double>(h) / f);
    const std::uint32_t cap = t.depth_rate_cap.load();
    const std::uint32_t o = cap == 0 || !(measured > 0) ? 1 : steps_of((1000.0 / measured) / (cap * 1.05));
    const std::uint32_t floor = std::max(l, o);
    t.stride_floor = floor;
    const std::uint32_t current = std::max(t.stride.load(), 1u);
    const std::uint32_t d = std::max(current, floor);
    const float mean = t.acquire_ms_mean.load();
    const bool no_match = !t.match_file.load() && !t.match_webcam.load() && !t.match_screen.load();
    const bool bump = f > 0 && t.acquire_samples.load() >= 20 && mean > 0 &&
                      (mean > 1.5f * f || (no_match && mean < 0.3f * f && std::sqrt(std::max(t.acquire_ms_var.load(), 0.0f)) > 0.25f * f));
    const std::uint32_t next = std::clamp(bump ? std::min(d + 1, 4u) : step_stride(d, e, f), floor, 4u);
    if (next != current) t.stride = next;
}

}  // namespace nuvra::app::render_loop::depth
