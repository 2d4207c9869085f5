// The two halves of a video source's shared state, each behind its own private leaf lock: the
// frame queue between the worker and the render loop, and the worker's control (requests from
// the render loop, the end and unreachable marks from the worker). Private to video_source.cpp.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "video/video_source.h"

namespace nuvra::video::internal {

// How long the worker sleeps at most when it has nothing to do; a missed wake-up costs this.
inline constexpr auto kIdleWait = std::chrono::milliseconds(5);

// Decoded pictures waiting for the render loop, oldest first. Its lock is a leaf lock; the
// render loop's calls only try it. Every change publishes the new front to the counters.
class FrameQueue {
public:
    FrameQueue(std::size_t capacity, VideoControlBlock& block)
        : capacity_(std::max<std::size_t>(capacity, 1)), block_(block) {}

    // Render loop.
    FrameRef pop() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock || frames_.empty()) return nullptr;
        FrameRef frame = std::move(frames_.front());
        frames_.pop_front();
        publish_front();
        return frame;
    }
    FrameRef take_until(MediaTime position) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return nullptr;
        FrameRef taken;
        while (!frames_.empty() && frames_.front()->timestamp <= position) {
            taken = std::move(frames_.front());
            frames_.pop_front();
        }
        publish_front();
        return taken;
    }
    FrameRef first_from(MediaTime position) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return nullptr;
        for (const auto& frame : frames_)
            if (frame->timestamp >= position || frame->is_end_of_stream) return frame;
        return nullptr;
    }
    std::optional<MediaTime> front_timestamp() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock || frames_.empty()) return std::nullopt;
        return frames_.front()->timestamp;
    }
    // Nothing when the lock is busy.
    std::optional<bool> is_empty_now() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return std::nullopt;
        return frames_.empty();
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

    // Seek: drops every picture and returns the new generation; only pictures decoded under it
    // are accepted from now on.
    std::uint64_t clear_for_seek() {
        std::deque<FrameRef> dropped;  // released after the lock
        std::lock_guard lock(mutex_);
        dropped.swap(frames_);
        publish_front();
        return ++accepted_serial_;
    }

    // Worker.
    bool is_full() {
        std::lock_guard lock(mutex_);
        return frames_.size() >= capacity_;
    }
    void deliver(FrameRef frame) {
        std::lock_guard lock(mutex_);
        if (accepted_serial_ != frame->seek_serial) return;  // a seek overtook it
        block_.note_delivered(frame->timestamp);
        frames_.push_back(std::move(frame));
        publish_front();
    }

private:
    void publish_front() {  // lock held
        block_.publish_next_due(frames_.empty() ? std::nullopt : std::optional(frames_.front()->timestamp));
    }

    const std::size_t capacity_;
    VideoControlBlock& block_;
    std::mutex mutex_;  // leaf lock, guards the fields below
    std::deque<FrameRef> frames_;
    std::uint64_t accepted_serial_ = 0;  // pictures of another seek generation are refused
};

// What the worker needs to do its next step.
struct WorkOrder {
    std::uint64_t seek_generation = 0;
    MediaTime seek_target{};
    std::uint64_t audio_generation = 0;
    bool exact_step = true;
};

// Settings and requests, written by the render loop, read by the worker.
class WorkerControl {
public:
    void set(const VideoControlValue& value) {
        {
            std::lock_guard lock(mutex_);
            if (const auto* paused = std::get_if<SetPaused>(&value)) is_paused_ = paused->is_paused;
            else if (const auto* exact = std::get_if<SetExactStep>(&value)) exact_step_ = exact->exact_step;
            else audio_format_word_ = std::get<SetAudioFormat>(value).format_word;
        }
        wake_.notify_all();
    }
    // Wakes nobody: the caller wakes the worker once the counters agree.
    void request_seek(std::uint64_t generation, MediaTime target, std::uint64_t audio_generation) {
        std::lock_guard lock(mutex_);
        is_end_of_stream_ = false;
        seek_unreachable_ = false;
        order_.seek_target = target;
        order_.seek_generation = generation;
        order_.audio_generation = audio_generation;
    }
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            is_stop_requested_ = true;
        }
        wake_.notify_all();
    }
    void wake() { wake_.notify_all(); }

    bool take_seek_unreachable() {
        std::lock_guard lock(mutex_);
        return std::exchange(seek_unreachable_, false);
    }
    bool is_end_of_stream() const {
        std::lock_guard lock(mutex_);
        return is_end_of_stream_;
    }
    bool is_paused() const {
        std::lock_guard lock(mutex_);
        return is_paused_;
    }

    // Worker: the current order, or nothing when it is to stop. With `is_idle` (nothing to decode
    // for the generation it handled) it first waits a little for a change.
    std::optional<WorkOrder> next_order(std::uint64_t handled_generation, bool is_idle) {
        std::unique_lock lock(mutex_);
        if (is_stop_requested_) return std::nullopt;
        if (is_idle && order_.seek_generation == handled_generation) {
            wake_.wait_for(lock, kIdleWait);
            if (is_stop_requested_) return std::nullopt;
        }
        WorkOrder order = order_;
        order.exact_step = exact_step_;
        return order;
    }
    // Worker: the generation it handled ended (its last picture is queued).
    void finish_generation(std::uint64_t generation, bool is_unreachable) {
        std::lock_guard lock(mutex_);
        if (order_.seek_generation != generation) return;
        is_end_of_stream_ = true;
        seek_unreachable_ = seek_unreachable_ || is_unreachable;
    }

private:
    mutable std::mutex mutex_;  // guards the fields below; `wake_` wakes the worker
    std::condition_variable wake_;
    WorkOrder order_;
    bool is_stop_requested_ = false;
    bool is_paused_ = false;
    bool exact_step_ = true;        // seeks decode every picture from the last keyframe (precise)
    bool is_end_of_stream_ = false;  // the worker delivered the last picture
    bool seek_unreachable_ = false;  // set by the worker, taken by the render loop
    std::uint64_t audio_format_word_ = 0;  // the fed audio player's bitstream format, packed
};

}  // namespace nuvra::video::internal
