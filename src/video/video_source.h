// The video source: an open video as the render loop sees it. A "video-decoder" worker drives
// the decoder backend and fills a bounded frame queue; the render loop takes pictures from the
// queue and steers the worker through the control block. The queue and the control block each
// have their own lock; neither is held while the other is taken. Queue reads never wait for the
// lock (they give nothing when it is busy), so the render loop never blocks on the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "audio/bridge/audio_bridge.h"
#include "video/decoder_backend.h"

namespace nuvra::video {

using FrameRef = std::shared_ptr<const ffmpeg_util::DecodedFrame>;

// Decoded pictures waiting for the render loop, oldest first.
struct VideoQueue {
    std::mutex mutex;  // leaf lock, guards the fields below
    std::deque<FrameRef> frames;
    std::uint64_t accepted_serial = 0;  // pictures of another seek generation are refused
    std::size_t capacity = 4;
};

// Settings and requests, written by the render loop, read by the worker (under `mutex`).
struct VideoControl {
    std::mutex mutex;  // guards the fields below; `wake` wakes the worker
    std::condition_variable wake;
    bool is_stop_requested = false;
    bool is_paused = false;
    bool exact_step = true;        // seeks decode every picture from the last keyframe (precise)
    bool is_end_of_stream = false;  // the worker delivered the last picture
    bool seek_unreachable = false;  // set by the worker, swapped to clear by the loop
    std::uint64_t seek_generation = 0;  // incremented by every seek
    std::int64_t seek_target_100ns = 0;
    std::uint64_t audio_generation = 0;  // the bridge generation of the last seek
    std::uint64_t audio_format_word = 0;  // the fed audio player's bitstream format, packed
};

// Counters the worker publishes for the render loop; lock-free.
struct VideoControlBlock {
    static constexpr std::int64_t kNone = INT64_MIN;
    std::atomic<std::int64_t> next_due_100ns{kNone};       // timestamp of the oldest queued picture
    std::atomic<std::int64_t> last_decoded_100ns{kNone};
    std::atomic<std::uint64_t> frames_delivered{0};
    std::atomic<bool> is_end_of_stream{false};
    std::atomic<std::int32_t> audio_lag_ms{0};
    // Start of the last stretch the reader skipped as copy-protected; kNone for none.
    std::atomic<std::int64_t> protected_skip_100ns{kNone};

    // Takes the skipped-stretch time (compare-and-exchange to none).
    std::optional<std::int64_t> take_protected_skip();
};

struct SetPaused { bool is_paused; };
struct SetExactStep { bool exact_step; };
struct SetAudioFormat { std::uint64_t format_word; };  // bits 32-39 mode or 255, 8-15 codec kind, low bits format
using VideoControlValue = std::variant<SetPaused, SetExactStep, SetAudioFormat>;

class VideoSource {
public:
    // Takes the backend and starts the "video-decoder" worker. `bridge` is the audio bridge the
    // backend feeds (a seek starts a new generation on it); may be null.
    static Result<std::unique_ptr<VideoSource>> start(std::unique_ptr<DecoderBackend> backend,
                                                      std::shared_ptr<audio::bridge::AudioBridge> bridge,
                                                      std::size_t queue_capacity = 4);
    ~VideoSource();  // stops and joins the worker, closes the backend
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    VideoQueue& queue() { return queue_; }
    VideoControl& control() { return control_; }
    VideoControlBlock& block() { return block_; }
    const StreamFacts& facts() const { return facts_; }
    DecoderBackendKind backend_kind() const { return backend_kind_; }
    const std::shared_ptr<audio::bridge::AudioBridge>& audio_bridge() const { return bridge_; }
    // Set by the render loop: a fed-audio rebuild then does not re-seek the video.
    std::atomic<bool> no_re_seek{false};

    // Waits up to `limit` for the first picture; false when none came (the source stays usable).
    bool wait_for_first_picture(std::chrono::milliseconds limit);
    // The error that ended decoding early, if any.
    std::optional<Error> last_error() const;

    // Stops the worker and joins it ("video source: joining decode worker"). Idempotent.
    void join_decode_worker();

    // Worker side; public for the worker's helper functions only.
    struct Worker;

private:
    VideoSource(std::unique_ptr<DecoderBackend> backend, std::shared_ptr<audio::bridge::AudioBridge> bridge,
                std::size_t queue_capacity);
    void run_worker();

    std::unique_ptr<DecoderBackend> backend_;
    std::shared_ptr<audio::bridge::AudioBridge> bridge_;
    StreamFacts facts_;
    DecoderBackendKind backend_kind_;
    VideoQueue queue_;
    VideoControl control_;
    VideoControlBlock block_;
    mutable std::mutex error_mutex_;  // guards last_error_
    std::optional<Error> last_error_;
    std::thread worker_;
};

// Opens a file or stream and starts its video source.
std::expected<std::unique_ptr<VideoSource>, VideoOpenError> open_video_source(
    const OpenRequest& request, const DecodeOptions& options = {},
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

// The stereo kind the source's decoder delivers (1 to 6; 0 for one view).
std::uint8_t decoder_stereo_kind(const VideoSource& source);

// Writes one value into the control block under its lock and wakes the worker.
void video_control_set(VideoSource& source, const VideoControlValue& value);

// Drops every queued picture, clears the end-of-stream and related flags, makes `target_100ns`
// the seek target, increments the seek generation (and the audio bridge's) and wakes the worker.
void video_queue_clear(VideoSource& source, std::int64_t target_100ns);
// The same, as the seek-and-clear entry that callers check.
Result<void> video_queue_flush_seek(VideoSource& source, std::int64_t target_100ns);

// Timestamp of the oldest queued picture, if any.
std::optional<std::int64_t> video_queue_front(VideoSource& source);
// True only when the worker reported the end and the queue is empty (false when the lock is busy).
bool video_queue_is_empty(VideoSource& source);
std::size_t video_queue_len(VideoSource& source);
// The oldest picture; nothing when empty or the lock is busy.
FrameRef video_queue_pop(VideoSource& source);
// The last picture at or before `position_100ns`, releasing the older ones.
FrameRef video_queue_take(VideoSource& source, std::int64_t position_100ns);
// A new reference to the first picture at or after `position_100ns` (or the end-marked one);
// removes nothing.
FrameRef video_queue_trim(VideoSource& source, std::int64_t position_100ns);

}  // namespace nuvra::video
