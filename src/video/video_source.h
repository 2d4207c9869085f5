// The video source: an open video as the render loop sees it. A "video-decoder" worker drives
// the decoder backend and fills a bounded frame queue; the render loop takes pictures from the
// queue and steers the worker (seek, pause, exact stepping, audio format). The queue and the
// worker's control each have their own private lock; neither is held while the other is taken.
// Queue reads never wait for the lock (they give nothing when it is busy), so the render loop
// never blocks on the worker. The counters of VideoControlBlock are read without any lock.
// One render-loop thread calls the queue and control members; the worker is internal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "audio/bridge/audio_bridge.h"
#include "core/media_time.h"
#include "video/decoder_backend.h"

namespace nuvra::video {

using FrameRef = std::shared_ptr<const ffmpeg_util::DecodedFrame>;

// The clock the shown picture follows, as the render loop last read it: the position at an
// instant and the rate it runs at. The worker reads it forward to drop pictures that are late.
struct RenderClock {
    MediaTime position{};
    std::chrono::steady_clock::time_point at{};
    std::uint32_t speed_permille = 1000;
    // The position at `now`, read forward at the clock's rate (never back before `at`).
    MediaTime position_at(std::chrono::steady_clock::time_point now) const;
    bool operator==(const RenderClock&) const = default;
};

// Counters the worker publishes for the render loop; lock-free reads from any thread.
class VideoControlBlock {
public:
    // Timestamp of the oldest queued picture; nothing when the queue is empty.
    std::optional<MediaTime> next_due() const { return read(next_due_); }
    // Timestamp of the picture the worker queued last; nothing before the first one.
    std::optional<MediaTime> last_decoded() const { return read(last_decoded_); }
    std::uint64_t frames_delivered() const { return frames_delivered_.load(); }
    // Pictures released without being shown: late against the render clock, or passed over by
    // a take that showed a later one.
    std::uint64_t frames_dropped() const { return frames_dropped_.load(); }
    // The worker delivered the last picture of the current seek generation.
    bool is_end_of_stream() const { return is_end_of_stream_.load(); }
    std::int32_t audio_lag_ms() const { return audio_lag_ms_.load(); }
    // Takes the start of the last stretch the reader skipped as copy-protected (compare-and-
    // exchange to none), so that one skip is reported once.
    std::optional<MediaTime> take_protected_skip();

    // Writers: the worker and the queue (next due, decoded, end of stream), the reader of a
    // protected disc (skip), the audio side (lag).
    void publish_next_due(std::optional<MediaTime> timestamp) { write(next_due_, timestamp); }
    void note_delivered(MediaTime timestamp);
    void note_dropped(std::uint64_t count) { frames_dropped_.fetch_add(count); }
    void set_end_of_stream(bool is_ended) { is_end_of_stream_.store(is_ended); }
    void set_audio_lag_ms(std::int32_t lag_ms) { audio_lag_ms_.store(lag_ms); }
    void note_protected_skip(MediaTime start) { protected_skip_.store(start.count()); }

private:
    // The timestamp counters hold MediaTime ticks; kNoMediaTime stands for nothing.
    static constexpr std::int64_t kNone = kNoMediaTime.count();
    static std::optional<MediaTime> read(const std::atomic<std::int64_t>& ticks);
    static void write(std::atomic<std::int64_t>& ticks, std::optional<MediaTime> timestamp);

    std::atomic<std::int64_t> next_due_{kNone};
    std::atomic<std::int64_t> last_decoded_{kNone};
    std::atomic<std::uint64_t> frames_delivered_{0};
    std::atomic<std::uint64_t> frames_dropped_{0};
    std::atomic<bool> is_end_of_stream_{false};
    std::atomic<std::int32_t> audio_lag_ms_{0};
    std::atomic<std::int64_t> protected_skip_{kNone};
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

    const StreamFacts& facts() const { return facts_; }
    DecoderBackendKind backend_kind() const { return backend_kind_; }
    const std::shared_ptr<audio::bridge::AudioBridge>& audio_bridge() const { return bridge_; }
    VideoControlBlock& block() { return block_; }

    // The frame queue. Each returns nothing when the queue's lock is busy.
    // The oldest picture.
    FrameRef pop_frame();
    // The last picture at or before `position`, releasing the older ones.
    FrameRef take_frame_until(MediaTime position);
    // The clock the shown picture follows while it plays; none while paused, seeking or
    // stepping. While it runs the worker keeps at most one picture that is already due and
    // drops the older ones, so that a slow reader sees the picture due now, never an old one.
    void follow_render_clock(std::optional<RenderClock> clock);
    // A new reference to the first picture at or after `position` (or the end-marked one);
    // removes nothing.
    FrameRef frame_from(MediaTime position);
    std::optional<MediaTime> front_timestamp();
    // True only when the worker reported the end and the queue is empty.
    bool is_drained();
    // The number of queued pictures (waits for the lock).
    std::size_t queued_frames();

    // Steering the worker; each wakes it.
    // Drops every queued picture, clears the end-of-stream and related flags, makes
    // `target` the seek target and starts a new seek generation (and one of the audio bridge).
    void seek(MediaTime target);
    void set_control(const VideoControlValue& value);
    void set_paused(bool is_paused) { set_control(SetPaused{is_paused}); }
    bool is_paused() const;
    // After a precise seek past the last picture, the last picture came instead; true once.
    bool take_seek_unreachable();
    // The worker delivered the last picture of the current seek generation.
    bool is_end_of_stream() const;

    // Set by the render loop: a fed-audio rebuild then does not re-seek the video.
    void set_no_re_seek(bool is_set) { no_re_seek_.store(is_set); }
    bool no_re_seek() const { return no_re_seek_.load(); }

    // Waits up to `limit` for the first picture; false when none came (the source stays usable).
    bool wait_for_first_picture(std::chrono::milliseconds limit);
    // The error that ended decoding early, if any.
    std::optional<Error> last_error() const;

    // Stops the worker and joins it ("video source: joining decode worker"). Idempotent.
    void join_decode_worker();

private:
    struct Shared;  // the backend, the queue and the control with their locks, the worker
    VideoSource(std::unique_ptr<DecoderBackend> backend, std::shared_ptr<audio::bridge::AudioBridge> bridge,
                std::size_t queue_capacity);

    std::shared_ptr<audio::bridge::AudioBridge> bridge_;
    StreamFacts facts_;
    DecoderBackendKind backend_kind_;
    VideoControlBlock block_;
    std::atomic<bool> no_re_seek_{false};
    std::unique_ptr<Shared> shared_;
};

// Opens a file or stream and starts its video source.
std::expected<std::unique_ptr<VideoSource>, VideoOpenError> open_video_source(
    const OpenRequest& request, const DecodeOptions& options = {},
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

// The stereo kind the source's decoder delivers (1 to 6; 0 for one view).
std::uint8_t decoder_stereo_kind(const VideoSource& source);

// Writes one value into the worker's control and wakes it.
void video_control_set(VideoSource& source, const VideoControlValue& value);

}  // namespace nuvra::video
