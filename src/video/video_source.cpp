#include "video/video_source.h"

#include <limits>
#include <mutex>
#include <thread>

#include "core/thread.h"
#include "logging/logging.h"
#include "video/internal/source_state.h"

namespace nuvra::video {
namespace {

using ffmpeg_util::DecodedFrame;
using internal::FrameQueue;
using internal::kIdleWait;
using internal::QueueRoom;
using internal::WorkerControl;
using internal::WorkOrder;
constexpr const char* kLogTarget = "nuvra::video";
constexpr auto kDecodeWait = std::chrono::milliseconds(20);

}  // namespace

MediaTime RenderClock::position_at(std::chrono::steady_clock::time_point now) const {
    const auto elapsed = std::chrono::duration_cast<MediaTime>(std::max(now - at, std::chrono::steady_clock::duration::zero()));
    const __int128 ticks = static_cast<__int128>(position.count()) + static_cast<__int128>(elapsed.count()) * speed_permille / 1000;
    if (ticks > std::numeric_limits<std::int64_t>::max()) return MediaTime::max();
    return MediaTime(static_cast<std::int64_t>(ticks));
}

std::optional<MediaTime> VideoControlBlock::read(const std::atomic<std::int64_t>& ticks) {
    const std::int64_t seen = ticks.load();
    return seen == kNone ? std::nullopt : std::optional(MediaTime(seen));
}

void VideoControlBlock::write(std::atomic<std::int64_t>& ticks, std::optional<MediaTime> timestamp) {
    ticks.store(timestamp.value_or(kNoMediaTime).count());
}

void VideoControlBlock::note_delivered(MediaTime timestamp) {
    last_decoded_.store(timestamp.count());
    frames_delivered_.fetch_add(1);
}

std::optional<MediaTime> VideoControlBlock::take_protected_skip() {
    std::int64_t seen = protected_skip_.load();
    while (seen != kNone) {
        if (protected_skip_.compare_exchange_weak(seen, kNone)) return MediaTime(seen);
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
        auto sought = backend.seek(order.seek_target, order.exact_step ? SeekMode::Precise : SeekMode::Keyframe,
                                   order.audio_generation);
        if (!sought) fail(sought.error());
    }

    // One step; false when the worker is to stop.
    bool step() {
        const std::uint64_t wakes = control.wakes();
        const QueueRoom room = queue.make_room(control.render_clock(), std::chrono::steady_clock::now());
        const bool is_idle = is_ended || room.is_full;
        const auto order = control.next_order(handled_generation, is_idle, wakes, is_ended ? kIdleWait : room.wait);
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
        Worker worker{*shared.backend, shared.queue,       shared.control,
                      shared.block,    shared.error_mutex, shared.last_error};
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

FrameRef VideoSource::take_frame_until(MediaTime position) {
    FrameRef frame = shared_->queue.take_until(position);
    if (frame) shared_->control.wake();
    return frame;
}

void VideoSource::follow_render_clock(std::optional<RenderClock> clock) { shared_->control.set_render_clock(clock); }

FrameRef VideoSource::frame_from(MediaTime position) { return shared_->queue.first_from(position); }

std::optional<MediaTime> VideoSource::front_timestamp() { return shared_->queue.front_timestamp(); }

bool VideoSource::is_drained() { return block_.is_end_of_stream() && shared_->queue.is_empty_now().value_or(false); }

std::size_t VideoSource::queued_frames() { return shared_->queue.size(); }

void VideoSource::seek(MediaTime target) {
    const std::uint64_t generation = shared_->queue.clear_for_seek();
    const std::uint64_t audio_generation = bridge_ ? bridge_->open_seek_window() : 0;
    shared_->control.request_seek(generation, target, audio_generation);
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
        return std::unexpected(VideoOpenError::spawn(source.error().message));
    }
    return std::move(*source);
}

std::uint8_t decoder_stereo_kind(const VideoSource& source) { return source.facts().stereo_kind; }

void video_control_set(VideoSource& source, const VideoControlValue& value) { source.set_control(value); }

}  // namespace nuvra::video
