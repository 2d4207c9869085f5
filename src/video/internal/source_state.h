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

// How long the worker sleeps at most when it has nothing to do. Every request, and every
// picture taken from the queue, wakes it at once; this only bounds a wait nobody ends.
inline constexpr auto kIdleWait = std::chrono::milliseconds(250);

// What the queue leaves the worker to do: decode (room), or wait, at most `wait` while the
// render clock runs (the time until the second queued picture is due and the first can go).
struct QueueRoom {
    bool is_full = false;
    std::chrono::steady_clock::duration wait = kIdleWait;
};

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
        std::uint64_t passed = 0;
        while (!frames_.empty() && frames_.front()->timestamp <= position) {
            if (taken) ++passed;
            taken = std::move(frames_.front());
            frames_.pop_front();
        }
        if (passed) block_.note_dropped(passed);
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

    // Worker. With the render clock running, the pictures before the last one already due at
    // `now` are dropped first: a reader that falls behind then finds room for the pictures it
    // will show, instead of a queue full of late ones.
    QueueRoom make_room(const std::optional<RenderClock>& clock, std::chrono::steady_clock::time_point now) {
        std::lock_guard lock(mutex_);
        QueueRoom room;
        if (clock) {
            const MediaTime due = clock->position_at(now);
            std::uint64_t late = 0;
            while (frames_.size() >= 2 && frames_[1]->timestamp <= due) {
                frames_.pop_front();
                ++late;
            }
            if (late) {
                block_.note_dropped(late);
                publish_front();
            }
            if (frames_.size() >= 2 && clock->speed_permille > 0) {
                const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(frames_[1]->timestamp - due);
                room.wait = std::min<std::chrono::steady_clock::duration>(ahead * 1000 / clock->speed_permille, kIdleWait);
            }
        }
        room.is_full = frames_.size() >= capacity_;
        return room;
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
            ++wakes_;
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
        render_clock_.reset();  // the picture stream breaks: the loop starts the clock again
    }
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            is_stop_requested_ = true;
            ++wakes_;
        }
        wake_.notify_all();
    }
    void wake() {
        {
            std::lock_guard lock(mutex_);
            ++wakes_;
        }
        wake_.notify_all();
    }
    // The render clock; a change that the worker must act on (it starts, stops or changes
    // rate) wakes it.
    void set_render_clock(const std::optional<RenderClock>& clock) {
        bool is_news = false;
        {
            std::lock_guard lock(mutex_);
            is_news = clock.has_value() != render_clock_.has_value() ||
                      (clock && clock->speed_permille != render_clock_->speed_permille);
            render_clock_ = clock;
            if (is_news) ++wakes_;
        }
        if (is_news) wake_.notify_all();
    }
    std::optional<RenderClock> render_clock() const {
        std::lock_guard lock(mutex_);
        return render_clock_;
    }
    // Worker: the wake-ups so far, read before it looks at the queue, so that one arriving in
    // between ends its next wait at once.
    std::uint64_t wakes() const {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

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
    // for the generation it handled) it first waits up to `wait` for a wake-up after `seen_wakes`.
    std::optional<WorkOrder> next_order(std::uint64_t handled_generation, bool is_idle, std::uint64_t seen_wakes,
                                        std::chrono::steady_clock::duration wait) {
        std::unique_lock lock(mutex_);
        if (is_stop_requested_) return std::nullopt;
        if (is_idle && order_.seek_generation == handled_generation) {
            wake_.wait_for(lock, wait, [&] {
                return is_stop_requested_ || wakes_ != seen_wakes || order_.seek_generation != handled_generation;
            });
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
    std::uint64_t wakes_ = 0;               // raised by every wake-up
    std::optional<RenderClock> render_clock_;  // the clock the shown picture follows, while it plays
};

}  // namespace nuvra::video::internal
