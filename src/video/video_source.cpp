#include "video/video_source.h"

#include "logging/logging.h"
#include "video/internal/thread_name.h"

namespace nuvra::video {
namespace {

using ffmpeg_util::DecodedFrame;
constexpr const char* kLogTarget = "nuvra::video";
// How long the worker sleeps at most when it has nothing to do; a missed wake-up costs this.
constexpr auto kIdleWait = std::chrono::milliseconds(5);
constexpr auto kDecodeWait = std::chrono::milliseconds(20);

void publish_front(VideoSource& source) {  // queue lock held by the caller
    auto& frames = source.queue().frames;
    source.block().next_due_100ns.store(frames.empty() ? VideoControlBlock::kNone : frames.front()->timestamp_100ns);
}

}  // namespace

std::optional<std::int64_t> VideoControlBlock::take_protected_skip() {
    std::int64_t seen = protected_skip_100ns.load();
    while (seen != kNone) {
        if (protected_skip_100ns.compare_exchange_weak(seen, kNone)) return seen;
    }
    return std::nullopt;
}

// The worker's own state between steps.
struct VideoSource::Worker {
    VideoSource& source;
    std::uint64_t handled_generation = 0;
    std::optional<DecodedFrame> pending;  // held back until the next picture shows it is not the last
    bool is_ended = false;

    bool is_queue_full() {
        std::lock_guard lock(source.queue_.mutex);
        return source.queue_.frames.size() >= source.queue_.capacity;
    }

    void deliver(DecodedFrame frame) {
        auto shared = std::make_shared<const DecodedFrame>(std::move(frame));
        std::lock_guard lock(source.queue_.mutex);
        if (source.queue_.accepted_serial != shared->seek_serial) return;  // a seek overtook it
        source.block_.last_decoded_100ns.store(shared->timestamp_100ns);
        source.queue_.frames.push_back(std::move(shared));
        source.block_.frames_delivered.fetch_add(1);
        publish_front(source);
    }

    void finish_stream() {
        if (pending) {
            pending->is_end_of_stream = true;
            deliver(std::move(*pending));
            pending.reset();
        }
        const bool unreachable = source.backend_->take_seek_unreachable();
        {
            std::lock_guard lock(source.control_.mutex);
            if (source.control_.seek_generation == handled_generation) {
                source.control_.is_end_of_stream = true;
                source.control_.seek_unreachable = source.control_.seek_unreachable || unreachable;
            }
        }
        source.block_.is_end_of_stream.store(true);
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
            std::lock_guard lock(source.error_mutex_);
            source.last_error_ = error;
        }
        finish_stream();
    }

    void seek(std::int64_t target, bool exact_step, std::uint64_t audio_generation) {
        pending.reset();
        is_ended = false;
        auto sought = source.backend_->seek(target, exact_step ? SeekMode::Precise : SeekMode::Keyframe, audio_generation);
        if (!sought) fail(sought.error());
    }

    // One step; false when the worker is to stop.
    bool step() {
        const bool is_full = is_queue_full();
        std::int64_t target = 0;
        std::uint64_t generation = 0, audio_generation = 0;
        bool exact_step = true;
        {
            std::unique_lock lock(source.control_.mutex);
            if (source.control_.is_stop_requested) return false;
            if (source.control_.seek_generation == handled_generation && (is_ended || is_full)) {
                source.control_.wake.wait_for(lock, kIdleWait);
                return true;
            }
            generation = source.control_.seek_generation;
            target = source.control_.seek_target_100ns;
            exact_step = source.control_.exact_step;
            audio_generation = source.control_.audio_generation;
        }
        if (generation != handled_generation) {
            handled_generation = generation;
            seek(target, exact_step, audio_generation);
            return true;
        }
        auto next = source.backend_->next_frame(kDecodeWait);
        if (!next) fail(next.error());
        else take(std::move(*next));
        return true;
    }
};

VideoSource::VideoSource(std::unique_ptr<DecoderBackend> backend, std::shared_ptr<audio::bridge::AudioBridge> bridge,
                         std::size_t queue_capacity)
    : backend_(std::move(backend)), bridge_(std::move(bridge)), facts_(backend_->facts()),
      backend_kind_(backend_->kind()) {
    queue_.capacity = std::max<std::size_t>(queue_capacity, 1);
}

Result<std::unique_ptr<VideoSource>> VideoSource::start(std::unique_ptr<DecoderBackend> backend,
                                                        std::shared_ptr<audio::bridge::AudioBridge> bridge,
                                                        std::size_t queue_capacity) {
    std::unique_ptr<VideoSource> source(new VideoSource(std::move(backend), std::move(bridge), queue_capacity));
    try {
        source->worker_ = std::thread([raw = source.get()] { raw->run_worker(); });
    } catch (const std::system_error& e) {
        return fail(ErrorKind::Other, std::string("video worker could not start: ") + e.what());
    }
    return source;
}

VideoSource::~VideoSource() { join_decode_worker(); }

void VideoSource::run_worker() {
    internal::set_thread_name("video-decoder");
    Worker worker{*this};
    while (worker.step()) {
    }
}

void VideoSource::join_decode_worker() {
    {
        std::lock_guard lock(control_.mutex);
        control_.is_stop_requested = true;
    }
    control_.wake.notify_all();
    if (worker_.joinable()) {
        NUVRA_LOG_DEBUG(kLogTarget, "video source: joining decode worker");
        worker_.join();
    }
    if (backend_) backend_->close();
}

bool VideoSource::wait_for_first_picture(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (block_.frames_delivered.load() == 0 && !block_.is_end_of_stream.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return block_.frames_delivered.load() > 0;
}

std::optional<Error> VideoSource::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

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

void video_control_set(VideoSource& source, const VideoControlValue& value) {
    {
        std::lock_guard lock(source.control().mutex);
        VideoControl& control = source.control();
        if (const auto* paused = std::get_if<SetPaused>(&value)) control.is_paused = paused->is_paused;
        else if (const auto* exact = std::get_if<SetExactStep>(&value)) control.exact_step = exact->exact_step;
        else control.audio_format_word = std::get<SetAudioFormat>(value).format_word;
    }
    source.control().wake.notify_all();
}

void video_queue_clear(VideoSource& source, std::int64_t target_100ns) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(source.queue().mutex);
        source.queue().frames.clear();
        generation = ++source.queue().accepted_serial;
        publish_front(source);
    }
    const std::uint64_t audio_generation = source.audio_bridge() ? source.audio_bridge()->begin_seek(target_100ns) : 0;
    {
        std::lock_guard lock(source.control().mutex);
        VideoControl& control = source.control();
        control.is_end_of_stream = false;
        control.seek_unreachable = false;
        control.seek_target_100ns = target_100ns;
        control.seek_generation = generation;
        control.audio_generation = audio_generation;
    }
    source.block().is_end_of_stream.store(false);
    source.control().wake.notify_all();
}

Result<void> video_queue_flush_seek(VideoSource& source, std::int64_t target_100ns) {
    video_queue_clear(source, target_100ns);
    return {};
}

std::optional<std::int64_t> video_queue_front(VideoSource& source) {
    std::unique_lock lock(source.queue().mutex, std::try_to_lock);
    if (!lock || source.queue().frames.empty()) return std::nullopt;
    return source.queue().frames.front()->timestamp_100ns;
}

bool video_queue_is_empty(VideoSource& source) {
    if (!source.block().is_end_of_stream.load()) return false;
    std::unique_lock lock(source.queue().mutex, std::try_to_lock);
    return lock && source.queue().frames.empty();
}

std::size_t video_queue_len(VideoSource& source) {
    std::lock_guard lock(source.queue().mutex);
    return source.queue().frames.size();
}

FrameRef video_queue_pop(VideoSource& source) {
    FrameRef frame;
    {
        std::unique_lock lock(source.queue().mutex, std::try_to_lock);
        if (!lock || source.queue().frames.empty()) return nullptr;
        frame = std::move(source.queue().frames.front());
        source.queue().frames.pop_front();
        publish_front(source);
    }
    source.control().wake.notify_all();  // room for the worker
    return frame;
}

FrameRef video_queue_take(VideoSource& source, std::int64_t position_100ns) {
    FrameRef taken;
    {
        std::unique_lock lock(source.queue().mutex, std::try_to_lock);
        if (!lock) return nullptr;
        auto& frames = source.queue().frames;
        while (!frames.empty() && frames.front()->timestamp_100ns <= position_100ns) {
            taken = std::move(frames.front());
            frames.pop_front();
        }
        publish_front(source);
    }
    if (taken) source.control().wake.notify_all();
    return taken;
}

FrameRef video_queue_trim(VideoSource& source, std::int64_t position_100ns) {
    std::unique_lock lock(source.queue().mutex, std::try_to_lock);
    if (!lock) return nullptr;
    for (const auto& frame : source.queue().frames) {
        if (frame->timestamp_100ns >= position_100ns || frame->is_end_of_stream) return frame;
    }
    return nullptr;
}

}  // namespace nuvra::video
