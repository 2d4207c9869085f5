// The transport of a playing decoded video: once per frame it applies the playback speed, turns
// frame steps into forward pictures or exact backward seeks, dispatches seeks to the picture and
// the sound, carries a seek through the following frames (the re-prime of a paused seek, the
// post-seek prime and audio hold, the sound resumed at the picture that shows), picks the
// picture due by the master clock, and decides when the entry has played to its end.
//
// The master clock is the sound's clock while a player runs it, else the transport's own wall
// clock. The transport reaches the video source and the audio player through two small ports,
// so that it runs against fakes in tests; `now` is always passed in. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/media_time.h"
#include "ffmpeg_util/decoded_frame.h"

namespace nuvra::app::render_loop::playback {

using Clock = std::chrono::steady_clock;
using Picture = std::shared_ptr<const ffmpeg_util::DecodedFrame>;

// A reading of the master clock: the position at an instant, running at a rate.
struct ClockReading {
    MediaTime position{};
    Clock::time_point at{};
    std::uint32_t speed_permille = 1000;
};

// What the transport needs of the decoder-backed video source.
class VideoPort {
public:
    virtual ~VideoPort() = default;
    // The clock the picture follows this frame, so that the source can drop pictures that are
    // late before they are shown; none while paused, seeking or stepping. Once per frame.
    virtual void follow_clock(std::optional<ClockReading> reading) = 0;
    // Drops the queued pictures and seeks precisely: the first picture after it is the one whose
    // display interval holds `target`.
    virtual void seek(MediaTime target) = 0;
    // The last queued picture at or before `position`, releasing the older ones; null when none.
    virtual Picture take_until(MediaTime position) = 0;
    // The oldest queued picture; null when none.
    virtual Picture pop() = 0;
    // A picture is queued (false also when that cannot be told at once).
    virtual bool has_queued() = 0;
    // The worker delivered its last picture and the queue is empty.
    virtual bool is_drained() = 0;
    // A precise seek past the last picture gave the last picture instead; true once.
    virtual bool take_seek_unreachable() = 0;
};

// What the transport needs of the audio player.
class AudioPort {
public:
    virtual ~AudioPort() = default;
    virtual void seek(MediaTime target) = 0;
    // After a playing seek the sound starts at the picture that shows, `position`, past the target.
    virtual void resume_at(MediaTime position) { seek(position); }
    // How the sound is read, for the seek's log line: "own-demuxer" or "fed".
    virtual const char* road() const { return "own-demuxer"; }
    // Holds the output and its clock (paused or a post-seek hold), or lets them run.
    virtual void set_held(bool held) = 0;
    virtual void set_speed(std::uint32_t per_mille) = 0;
    // The clock is anchored and no seek or anchor is outstanding: its position is the sound's.
    virtual bool clock_running() = 0;
    virtual MediaTime clock() = 0;
    // The position of the sound heard so far; it keeps counting past the end of the sound.
    virtual MediaTime played() = 0;
    // The compressed stream passes through to a receiver: it cannot change speed.
    virtual bool passes_through() = 0;
};

struct TransportFacts {
    MediaTime start_offset{};             // the lowest position a seek may reach
    std::optional<MediaTime> end;         // the highest, when the length is known
    MediaTime frame_period{333'333};      // one frame; 1/30 s when the rate is unknown
};

// The requests of one frame, as the player commands left them.
struct TransportRequests {
    std::uint32_t speed_permille = 1000;  // snapped to a speed step
    bool paused = false;
    MediaTime seek_delta{};               // relative seek; 0 none
    std::optional<MediaTime> seek_to;     // absolute seek
    std::int32_t frame_steps = 0;         // frames forward (+) or back (-)
};

// One reading of the loop's timing record: the timestamp of the picture on screen against the
// master clock, taken each frame a picture is due while playing.
struct SyncSample {
    MediaTime picture{};
    MediaTime clock{};
    bool by_audio = false;  // the sound's clock was the master
    // The decoder had a later picture queued: a picture behind the clock is then the loop's
    // fault, not a decoder that fell behind.
    bool decoder_ahead = false;
};

struct TransportFrame {
    Picture picture;               // a new picture to show; null keeps the one on screen
    bool pause = false;            // a frame step asked to pause: the loop sets the paused flag
    bool unreachable = false;      // a seek target could not be reached (show its notice)
    bool seeked = false;           // a seek was dispatched this frame
    bool ended = false;            // the entry played to its end (once)
    bool playing = false;          // the picture moves this frame
    std::optional<SyncSample> sync;
};

class Transport {
public:
    // `shown`: the picture on screen when playback starts (the open's first picture).
    Transport(TransportFacts facts, MediaTime shown, Clock::time_point now);

    TransportFrame on_frame(Clock::time_point now, TransportRequests requests, VideoPort& video, AudioPort* audio);
    // The first picture reached the screen at `now`. The wall clock started at the open; a slow
    // first draw (pipelines built, a loaded machine) would count its time as played and the
    // pictures of it as late, so the clock starts again from the picture on screen. The sound's
    // clock, when it leads, is left alone: the picture follows the sound.
    void start_clock_at_first_picture(Clock::time_point now);

    // The position the player commands see: a pending paused target, else the picture on screen.
    MediaTime position() const;
    // Where the last dispatched seek goes (for readers that follow the picture, such as subtitles).
    MediaTime seek_target() const { return seek_target_; }
    std::uint32_t speed() const { return speed_; }
    bool is_seeking() const { return hold_.has_value() || post_seek_prime_ || paused_prime_; }
    const TransportFacts& facts() const { return facts_; }

private:
    struct WallClock {
        Clock::time_point instant;
        MediaTime position{};
    };
    struct Hold {
        Clock::time_point since;
        MediaTime target{};
    };

    std::optional<MediaTime> master_clock(Clock::time_point now, AudioPort* audio);
    MediaTime wall_position(Clock::time_point now) const;
    void apply_speed(Clock::time_point now, std::uint32_t speed, AudioPort* audio);
    void apply_pause(Clock::time_point now, bool paused, AudioPort* audio);
    void take_frame_steps(TransportRequests& requests, TransportFrame& out, VideoPort& video);
    bool dispatch_seek(Clock::time_point now, const TransportRequests& requests, VideoPort& video, AudioPort* audio);
    void follow_seek(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio);
    // The steps of following a seek: the picture of a seek made while paused (and a backward
    // step checked), the first picture that reaches the target of one made while playing, and
    // the sound's hold released once the picture is ready, paused or late.
    void prime_paused_seek(TransportFrame& out, VideoPort& video);
    void prime_playing_seek(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio);
    void release_audio_hold(Clock::time_point now, AudioPort* audio);
    void take_due_picture(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio);
    void decide_end(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio);
    void show(TransportFrame& out, Picture picture);

    TransportFacts facts_;
    std::uint32_t speed_ = 1000;
    bool paused_ = false;
    bool passthrough_hold_ = false;    // the sound cannot follow the speed: held, the wall clock leads
    std::optional<WallClock> wall_;
    MediaTime shown_{};                // the picture on screen
    bool shown_is_last_ = false;       // it is the source's last picture
    bool clock_followed_ = false;      // this frame told the source the clock
    std::optional<MediaTime> pending_target_;  // where a paused picture stands after seeks or steps
    bool moved_while_paused_ = false;  // the sound must be brought to the picture on resume
    std::optional<MediaTime> internal_seek_;   // a seek the transport itself asks for
    bool paused_prime_ = false;
    bool post_seek_prime_ = false;
    MediaTime seek_target_{};          // the target of the last dispatched seek
    std::optional<Hold> hold_;
    std::optional<MediaTime> primed_;
    // Frame steps: forward pictures still to show, and the verification of a backward step.
    std::int32_t queued_steps_ = 0;
    std::int32_t forward_steps_ = 0;
    bool step_seek_pending_ = false;
    MediaTime step_left_{}, step_target_{};
    std::uint8_t step_retries_ = 0;
    // The sound's clock did not run: since when, and whether the wall clock leads meanwhile.
    std::optional<Clock::time_point> audio_wait_since_;
    bool wall_pacing_ = false;
    std::optional<Clock::time_point> drained_since_;
    bool ended_ = false;
};

}  // namespace nuvra::app::render_loop::playback
