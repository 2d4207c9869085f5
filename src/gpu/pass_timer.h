// src/gpu/pass_timer.h: GPU timing of a frame's passes. A pass that wants its time asks the timer
// for timestamp writes under its timing name; while timing is on and the frame has capacity left,
// the name is kept and the pass gets the query pair 2n, 2n + 1 (n: its place in the frame). The
// owner resolves the pairs after the frame and reads them with the names. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gpu/commands.h"
#include "gpu/device.h"

namespace nuvra::gpu {

class GpuPassTimer {
public:
    // Timing off: passes open without timestamps and no name is kept.
    GpuPassTimer() = default;
    // Timing on for up to `capacity` passes a frame ("gpu-pass-timestamps", 2 x capacity
    // timestamps). Fails when the device has no timestamp queries or the set cannot be made.
    static Result<GpuPassTimer> create(Device& device, std::uint32_t capacity);

    bool is_on() const { return static_cast<bool>(queries_); }
    std::uint32_t capacity() const { return capacity_; }
    // Forgets the last frame's passes; call before the frame's first pass.
    void begin_frame() { names_.clear(); }

    // The timestamp writes of a pass timed as `name`: none while timing is off or once the frame
    // has used up its capacity (the pass then runs untimed and its name is not kept).
    std::optional<PassTimestampWrites> time_pass(std::string_view name);

    // Names of this frame's timed passes, pass n at index n.
    std::span<const std::string> pass_names() const { return names_; }
    // Writes this frame's timestamps (ticks, 2 per timed pass) into `destination` from offset 0.
    void resolve(CommandEncoder& encoder, const Buffer& destination) const;

private:
    QuerySet queries_;
    std::uint32_t capacity_ = 0;
    std::vector<std::string> names_;
};

}  // namespace nuvra::gpu
