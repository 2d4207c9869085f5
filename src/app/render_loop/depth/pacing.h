// The depth stage's pace: after every inference the worker may hold back so that a depth frame
// never takes less than the configured minimum, then records the frame's timings and decides the
// stride, the number of displayed frames per inference (1 to 4), so that inference keeps up with
// the display and under the rate cap; the render loop kicks a new inference every stride frames.
// Depth worker thread (the figures it writes are read by the render thread).
#pragma once

#include <chrono>
#include <functional>

#include "app/render_loop/depth/worker.h"

namespace nuvra::app::render_loop::depth {

// One depth frame's milliseconds.
struct FrameTiming {
    float inference_ms = 0;
    float inference_cpu_ms = 0;
    float normalize_ms = 0;
};

// Sleeps `ms` and returns the milliseconds really slept (tests pass a clock of their own).
using Sleeper = std::function<float(float ms)>;
float sleep_for_ms(float ms);

// Holds the frame to at least `min_frame_ms`; the time slept is added to the inference time.
FrameTiming pace_depth_frame(const DepthTiming& timing, FrameTiming frame, const Sleeper& sleep = sleep_for_ms);

// The Lab's simulated inference time: when it exceeds inference plus normalisation, the
// difference is slept and added to the inference time.
FrameTiming apply_simulated_inference_time(std::uint32_t simulated_ms, FrameTiming frame, const Sleeper& sleep = sleep_for_ms);

// Records the timings (totals, smoothed frame cost) and sets stride_floor and stride.
void record_depth_timing(DepthTiming& timing, const FrameTiming& frame);

}  // namespace nuvra::app::render_loop::depth
