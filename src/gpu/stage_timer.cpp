#include "gpu/stage_timer.h"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace nuvra::gpu {
namespace {

// How long the readout keeps a pass that has stopped running (passes of a new depth map run a
// few times a second at most; a slow card times a frame about as seldom).
constexpr auto kHoldSeen = std::chrono::seconds(5);

}  // namespace

GpuStageTimer GpuStageTimer::create(Device& device, std::uint32_t capacity) {
    GpuStageTimer timer;
    auto passes = GpuPassTimer::create(device, capacity);
    if (!passes) return timer;
    const std::uint64_t bytes = 16ull * capacity;
    auto resolve = device.create_buffer(
        {.label = "gpu-stage-resolve", .size = bytes, .usage = BufferUsage::QueryResolve | BufferUsage::CopySrc});
    if (!resolve) return timer;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const std::string label = fmt::format("gpu-stage-staging-{}", i);
        auto buffer = device.create_buffer({.label = label, .size = bytes, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
        if (!buffer) return timer;
        timer.slots_[i].buffer = std::move(*buffer);
    }
    timer.passes_ = std::move(*passes);
    timer.resolve_buffer_ = std::move(*resolve);
    timer.timestamp_period_ = device.queue().timestamp_period_ns();
    timer.state_ = State::NotTimed;
    return timer;
}

void GpuStageTimer::begin_frame() {
    if (state_ == State::Unavailable) return;
    passes_.begin_frame();
    state_ = State::NotTimed;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (slots_[i].state != SlotState::Idle) continue;
        slot_index_ = i;
        state_ = State::Timing;
        return;
    }
}

std::optional<PassTimestampWrites> GpuStageTimer::time_pass(std::string_view label) {
    if (state_ != State::Timing) return std::nullopt;
    return passes_.time_pass(label);
}

std::optional<std::uint64_t> GpuStageTimer::resolve(CommandEncoder& encoder) {
    const auto names = passes_.pass_names();
    if (state_ != State::Timing || names.empty()) return std::nullopt;
    const auto count = static_cast<std::uint32_t>(names.size());
    Slot& slot = slots_[slot_index_];
    passes_.resolve(encoder, resolve_buffer_);
    encoder.copy_buffer_to_buffer(resolve_buffer_, 0, slot.buffer, 0, 16ull * count);
    slot.labels.assign(names.begin(), names.end());
    slot.query_count = count;
    slot.frame = frame_counter_++;
    passes_.begin_frame();  // the labels went to the slot
    return slot.frame;
}

void GpuStageTimer::request_readback(const Queue& queue) {
    if (state_ == State::Unavailable) return;
    const bool timing = state_ == State::Timing;
    state_ = State::NotTimed;
    Slot& slot = slots_[slot_index_];
    if (!timing || slot.query_count == 0 || slot.state != SlotState::Idle) return;
    slot.submission = queue.last_submitted();
    slot.state = SlotState::Requested;
}

void GpuStageTimer::collect(const Queue& queue) {
    if (state_ == State::Unavailable) return;
    const Slot* newest = nullptr;
    std::vector<StageTime> newest_times;
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::Requested || !queue.is_done(slot.submission)) continue;
        std::vector<StageTime> times;
        const std::span<std::byte> bytes = slot.buffer.mapped();
        for (std::uint32_t i = 0; i < slot.query_count && 16u * (i + 1) <= bytes.size(); ++i) {
            std::uint64_t begin = 0, end = 0;
            std::memcpy(&begin, bytes.data() + 16u * i, 8);
            std::memcpy(&end, bytes.data() + 16u * i + 8, 8);
            const std::uint64_t ticks = end < begin ? 0 : end - begin;
            times.push_back({slot.labels[i], static_cast<float>(static_cast<double>(ticks) * timestamp_period_ * 1e-6)});
        }
        if (!newest || slot.frame > newest->frame) {
            newest = &slot;
            newest_times = std::move(times);
            results_frame_ = slot.frame;
        }
        slot.labels.clear();
        slot.query_count = 0;
        slot.state = SlotState::Idle;
    }
    if (!newest) return;
    results_ = std::move(newest_times);
    hold_gpu_pass_times(held_, summarize_gpu_pass_times(results_), std::chrono::steady_clock::now(), kHoldSeen);
    recent_.clear();
    for (const HeldStageTime& h : held_) recent_.push_back({h.label, h.ms});
}

std::vector<GpuStageTimer::StageTime> summarize_gpu_pass_times(std::span<const GpuStageTimer::StageTime> times) {
    std::vector<GpuStageTimer::StageTime> grouped;
    for (const GpuStageTimer::StageTime& time : times) {
        auto same = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.label == time.label; });
        if (same == grouped.end()) grouped.push_back(time);
        else same->ms += time.ms;
    }
    return grouped;
}

void hold_gpu_pass_times(std::vector<HeldStageTime>& held, std::span<const GpuStageTimer::StageTime> frame,
                         std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration hold) {
    std::size_t at = 0;  // where a new label goes: after the frame's label before it
    for (const GpuStageTimer::StageTime& time : frame) {
        auto same = std::find_if(held.begin(), held.end(), [&](const HeldStageTime& h) { return h.label == time.label; });
        if (same == held.end()) same = held.insert(held.begin() + static_cast<std::ptrdiff_t>(std::min(at, held.size())), {time.label, time.ms, now});
        else same->ms = time.ms, same->seen = now;
        at = static_cast<std::size_t>(same - held.begin()) + 1;
    }
    std::erase_if(held, [&](const HeldStageTime& h) { return now - h.seen > hold; });
}

}  // namespace nuvra::gpu
