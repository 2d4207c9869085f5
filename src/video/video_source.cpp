#include "video/video_source.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::video {
namespace {

using ffmpeg_util::DecodedFrame;
constexpr const char* kLogTarget = "nuvra::video";
// How long the worker sleeps at most when it has nothing to do; a missed wake-up costs this.
constexpr auto kIdleWait = std::chrono::milliseconds(5);
constexpr auto kDecodeWait = std::chrono::milliseconds(20);

// Decoded pictures waiting for the render loop, oldest first. Its lock is a leaf lock; the
// render loop's calls only try it. Every change publishes the new front to the counters.
class FrameQueue {
public:
    FrameQueue(std::size_t capacity, VideoControlBlock& block) : capacity_(std::max<std::size_t>(capacity, 1)), block_(block) {}

    // Render loop.
    FrameRef pop() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock || frames_.empty()) return nullptr;
        FrameRef frame = std::move(frames_.front());
        frames_.pop_front();
        publish_front();
        return frame;
    }
    FrameRef take_until(std::int64_t position_100ns) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return nullptr;
        FrameRef taken;
        while (!frames_.empty() && frames_.front()->timestamp_100ns <= position_100ns) {
            taken = std::move(frames_.front());
            frames_.pop_front();
        }
        publish_front();
        return taken;
    }
    FrameRef first_from(std::int64_t position_100ns) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return nullptr;
        for (const auto& frame : frames_)
            if (frame->timestamp_100ns >= position_100ns || frame->is_end_of_stream) return frame;
        return nullptr;
    }
    std::optional<std::int64_t> front_timestamp() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock || frames_.empty()) return std::nullopt;
        return frames_.front()->timestamp_100ns;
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
        block_.note_delivered(frame->timestamp_100ns);
        frames_.push_back(std::move(frame));
        publish_front();
    }

private:
    void publish_front() {  // lock held
        block_.publish_next_due(frames_.empty() ? std::nullopt : std::optional(frames_.front()->timestamp_100ns));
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
    std::int64_t seek_target_100ns = 0;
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
    void request_seek(std::uint64_t generation, std::int64_t target_100ns, std::uint64_t audio_generation) {
        std::lock_guard lock(mutex_);
        is_end_of_stream_ = false;
        seek_unreachable_ = false;
        order_.seek_target_100ns = target_100ns;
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

}  // namespace

std::optional<std::int64_t> VideoControlBlock::read(const std::atomic<std::int64_t>& value) {
    const std::int64_t seen = value.load();
    return seen == kNone ? std::nullopt : std::optional(seen);
}

void VideoControlBlock::write(std::atomic<std::int64_t>& value, std::optional<std::int64_t> timestamp) {
    value.store(timestamp.value_or(kNone));
}

void VideoControlBlock::note_delivered(std::int64_t timestamp_100ns) {
    last_decoded_100ns_.store(timestamp_100ns);
    frames_delivered_.fetch_add(1);
}

std::optional<std::int64_t> VideoControlBlock::take_protected_skip() {
    std::int64_t seen = protected_skip_100ns_.load();
    while (seen != kNone) {
        if (protected_skip_100ns_.compare_exchange_weak(seen, kNone)) return seen;
    }
    return std::nullopt;
}

struct VideoSource::Shared {
    Shared(std::unique_ptr<DecoderBackend> decoder, std::size_t queue_capacity, VideoControlBlock& counters)
        : backend(std::move(decoder)), block(counters), queue(queue_capacity, counters) {}

    std::unique_ptr<DecoderBackend> backend;  // driven by the worker; closed after it joined
    VideoControlBlock& block;
    FrameQueue queue;
    WorkerControl control;
    mutable std::mutex error_mutex;  // guards last_error
    std::optional<Error> last_error;
    NamedThread worker;
};

namespace {

// The worker's own state between steps.
struct Worker {
    DecoderBackend& backend;
    FrameQueue& queue;
    WorkerControl& control;
    VideoControlBlock& block;
    std::mutex& error_mutex;
    std::optional<Error>& last_error;
    std::uint64_t handled_generation = 0;
    std::optional<DecodedFrame> pending;  // held back until the next picture shows it is not the last
    bool is_ended = false;

    void deliver(DecodedFrame frame) { queue.deliver(std::make_shared<const DecodedFrame>(std::move(frame))); }

    void finish_stream() {
        if (pending) {
            pending->is_end_of_stream = true;
            deliver(std::move(*pending));
            pending.reset();
        }
        control.finish_generation(handled_generation, backend.take_seek_unreachable());
        block.set_end_of_stream(true);
        is_ended = true;
    }

    void take(NextFrame next) {
        if (auto* frame = std::get_if<DecodedFrame>(&next)) {
            frame->seek_serial = handled_generation;
            if (pending) deliver(std::move(*pending));
            pending = std::move(*frame);
        } else if (std::holds_alternative<EndOfStream>(next)) {
            finish_stream();
        }
    }

    void fail(const Error& error) {
        NUVRA_LOG_WARN(kLogTarget, "video worker: {}; ending playback of this source", error.message);
        {
            std::lock_guard lock(error_mutex);
            last_error = error;
        }
        finish_stream();
    }

    void seek(const WorkOrder& order) {
        pending.reset();
        is_ended = false;
        auto sought = backend.seek(order.seek_target_100ns, order.exact_step ? SeekMode::Precise : SeekMode::Keyframe,
                                   order.audio_generation);
        if (!sought) fail(sought.error());
    }

    // One step; false when the worker is to stop.
    bool step() {
        const bool is_idle = is_ended || queue.is_full();
        const auto order = control.next_order(handled_generation, is_idle);
        if (!order) return false;
        if (order->seek_generation != handled_generation) {
            handled_generation = order->seek_generation;
            seek(*order);
            return true;
        }
        if (is_idle) return true;  // woken or timed out: look again
        auto next = backend.next_frame(kDecodeWait);
        if (!next) fail(next.error());
        else take(std::move(*next));
        return true;
    }
};

}  // namespace

VideoSource::VideoSource(std::unique_ptr<DecoderBackend> backend, std::shared_ptr<audio::bridge::AudioBridge> bridge,
                         std::size_t queue_capacity)
    : bridge_(std::move(bridge)), facts_(backend->facts()), backend_kind_(backend->kind()),
      shared_(std::make_unique<Shared>(std::move(backend), queue_capacity, block_)) {}

Result<std::unique_ptr<VideoSource>> VideoSource::start(std::unique_ptr<DecoderBackend> backend,
                                                        std::shared_ptr<audio::bridge::AudioBridge> bridge,
                                                        std::size_t queue_capacity) {
    std::unique_ptr<VideoSource> source(new VideoSource(std::move(backend), std::move(bridge), queue_capacity));
    Shared& shared = *source->shared_;
    auto worker = NamedThread::start("video-decoder", [&shared] {
        Worker worker{*shared.backend, shared.queue, shared.control, shared.block, shared.error_mutex, shared.last_error};
        while (worker.step()) {
        }
    });
    if (!worker) return fail(ErrorKind::Other, "video worker could not start: " + worker.error().text());
    shared.worker = std::move(*worker);
    return source;
}

VideoSource::~VideoSource() { join_decode_worker(); }

void VideoSource::join_decode_worker() {
    shared_->control.request_stop();
    if (shared_->worker.joinable()) {
        NUVRA_LOG_DEBUG(kLogTarget, "video source: joining decode worker");
        shared_->worker.join();
    }
    if (shared_->backend) shared_->backend->close();
}

bool VideoSource::wait_for_first_picture(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (block_.frames_delivered() == 0 && !block_.is_end_of_stream()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return block_.frames_delivered() > 0;
}

std::optional<Error> VideoSource::last_error() const {
    std::lock_guard lock(shared_->error_mutex);
    return shared_->last_error;
}

FrameRef VideoSource::pop_frame() {
    FrameRef frame = shared_->queue.pop();
    if (frame) shared_->control.wake();  // room for the worker
    return frame;
}

FrameRef VideoSource::take_frame_until(std::int64_t position_100ns) {
    FrameRef frame = shared_->queue.take_until(position_100ns);
    if (frame) shared_->control.wake();
    return frame;
}

FrameRef VideoSource::frame_from(std::int64_t position_100ns) { return shared_->queue.first_from(position_100ns); }

std::optional<std::int64_t> VideoSource::front_timestamp() { return shared_->queue.front_timestamp(); }

bool VideoSource::is_drained() { return block_.is_end_of_stream() && shared_->queue.is_empty_now().value_or(false); }

std::size_t VideoSource::queued_frames() { return shared_->queue.size(); }

void VideoSource::seek(std::int64_t target_100ns) {
    const std::uint64_t generation = shared_->queue.clear_for_seek();
    const std::uint64_t audio_generation = bridge_ ? bridge_->begin_seek(target_100ns) : 0;
    shared_->control.request_seek(generation, target_100ns, audio_generation);
    block_.set_end_of_stream(false);
    shared_->control.wake();
}

void VideoSource::set_control(const VideoControlValue& value) { shared_->control.set(value); }

bool VideoSource::is_paused() const { return shared_->control.is_paused(); }

bool VideoSource::take_seek_unreachable() { return shared_->control.take_seek_unreachable(); }

bool VideoSource::is_end_of_stream() const { return shared_->control.is_end_of_stream(); }

std::expected<std::unique_ptr<VideoSource>, VideoOpenError> open_video_source(
    const OpenRequest& request, const DecodeOptions& options, std::shared_ptr<audio::bridge::AudioBridge> bridge) {
    auto backend = open_file_backend(request, options, bridge);
    if (!backend) return std::unexpected(backend.error());
    auto source = VideoSource::start(std::move(*backend), std::move(bridge));
    if (!source) {
        return std::unexpected(VideoOpenError{VideoOpenErrorKind::WorkerStart, source.error().message, std::nullopt});
    }
    return std::move(*source);
}

std::uint8_t decoder_stereo_kind(const VideoSource& source) { return source.facts().stereo_kind; }

void video_control_set(VideoSource& source, const VideoControlValue& value) { source.set_control(value); }

void video_queue_clear(VideoSource& source, std::int64_t target_100ns) { source.seek(target_100ns); }

Result<void> video_queue_flush_seek(VideoSource& source, std::int64_t target_100ns) {
    source.seek(target_100ns);
    return {};
}

std::optional<std::int64_t> video_queue_front(VideoSource& source) { return source.front_timestamp(); }
bool video_queue_is_empty(VideoSource& source) { return source.is_drained(); }
std::size_t video_queue_len(VideoSource& source) { return source.queued_frames(); }
FrameRef video_queue_pop(VideoSource& source) { return source.pop_frame(); }
FrameRef video_queue_take(VideoSource& source, std::int64_t position_100ns) { return source.take_frame_until(position_100ns); }
FrameRef video_queue_trim(VideoSource& source, std::int64_t position_100ns) { return source.frame_from(position_100ns); }

}  // namespace nuvra::video
