// src/gpu/stage_timer.h: how long each labelled GPU pass of a frame took, for the performance
// readout, without the render loop ever waiting for the card: the frame's timestamps are copied
// into one of three read-back buffers and read a frame or more later, once the queue has finished
// them; a frame for which no buffer is free is simply not timed. Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"

namespace nuvra::gpu {

// A pass's last time and when it was last seen.
struct HeldStageTime {
    std::string label;
    float ms = 0.0f;
    std::chrono::steady_clock::time_point seen;
};

class GpuStageTimer {
public:
    struct StageTime {
        std::string label;
        float ms = 0.0f;
        bool operator==(const StageTime&) const = default;
    };
    enum class State : std::uint8_t { NotTimed = 0, Timing = 1, Unavailable = 2 };
    static constexpr std::size_t kSlots = 3;

    // Unavailable (every call does nothing) when the device has no timestamp queries or the
    // timer's objects cannot be made.
    static GpuStageTimer create(Device& device, std::uint32_t capacity);

    State state() const { return state_; }
    // Starts a frame: timed when a read-back buffer is free, else untimed.
    void begin_frame();
    // The timestamp writes of a pass labelled `label`; none when the frame is untimed or full.
    std::optional<PassTimestampWrites> time_pass(std::string_view label);
    // The pass timer for code that times its own passes; null while the frame is not timed.
    GpuPassTimer* pass_timer() { return state_ == State::Timing ? &passes_ : nullptr; }
    // Records the copy of this frame's timestamps into its read-back buffer; the frame's number,
    // none when nothing was timed. Before the frame's commands are finished.
    std::optional<std::uint64_t> resolve(CommandEncoder& encoder);
    // After the frame's submission: its buffer waits for the queue to finish it.
    void request_readback(const Queue& queue);
    // Reads every buffer whose submission has finished; never waits. At the start of a frame.
    void collect(const Queue& queue);

    // The newest complete frame's pass times and its number (none before the first).
    const std::vector<StageTime>& results() const { return results_; }
    // For the readout: the newest frame's times by label, and beside them the last time of each
    // pass that ran within the last few seconds but not in that frame (work done only on some
    // frames, such as the refinement of a new depth map), in the order the passes run.
    const std::vector<StageTime>& recent_results() const { return recent_; }
    std::optional<std::uint64_t> results_frame() const { return results_frame_; }

private:
    enum class SlotState : std::uint8_t { Idle, Requested };
    struct Slot {
        Buffer buffer;  // "gpu-stage-staging-N", read back
        std::vector<std::string> labels;
        std::uint32_t query_count = 0;
        std::uint64_t frame = 0;
        SlotState state = SlotState::Idle;
        SubmissionIndex submission{};
    };

    State state_ = State::Unavailable;
    GpuPassTimer passes_;
    Buffer resolve_buffer_;  // "gpu-stage-resolve"
    std::array<Slot, kSlots> slots_;
    std::size_t slot_index_ = 0;
    float timestamp_period_ = 1.0f;  // nanoseconds per tick
    std::uint64_t frame_counter_ = 0;
    std::vector<StageTime> results_;
    std::optional<std::uint64_t> results_frame_;
    std::vector<HeldStageTime> held_;
    std::vector<StageTime> recent_;
};

// The pass times grouped by label, in the order each label first appears, the times of passes
// that share a label added up (for the performance readout).
std::vector<GpuStageTimer::StageTime> summarize_gpu_pass_times(std::span<const GpuStageTimer::StageTime> times);

// Folds a frame's pass times (grouped by label) into `held` at `now`: a label of the frame takes
// its new time, a new label goes in after the frame's label before it, and labels not seen for
// longer than `hold` leave.
void hold_gpu_pass_times(std::vector<HeldStageTime>& held, std::span<const GpuStageTimer::StageTime> frame,
                         std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration hold);

}  // namespace nuvra::gpu
