// The watch over a playing file or stream: it notices a picture that does not move while playing
// (a stall), reports it after kStallReportAfter and every kStallRepeat while it lasts, and reports
// the recovery once pictures flow again. It only observes; `now` is always passed in so that it
// runs against a fake clock. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/media_time.h"

namespace nuvra::app::render_loop::playback_watch {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr Clock::duration kStallReportAfter = 5s;  // strictly more than this
inline constexpr Clock::duration kStallRepeat = 5s;

struct StallEvent {
    enum class Kind : std::uint8_t { Stalled, Flowing };
    Kind kind = Kind::Stalled;
    float seconds = 0;  // since the last new picture
};

class StallWatch {
public:
    // A source opened at `now`: its first picture counts as new.
    explicit StallWatch(Clock::time_point now) : last_new_(now) {}

    // One frame. `playing`: not paused and not at the end; time spent paused never counts as a
    // stall. `new_picture`: a picture was taken from the queue this frame.
    std::optional<StallEvent> on_frame(Clock::time_point now, bool playing, bool new_picture);

    bool is_stalled() const { return reported_; }
    // When the last new picture came (or the source opened).
    Clock::time_point last_new_picture() const { return last_new_; }

private:
    Clock::time_point last_new_;
    Clock::time_point report_due_{};
    bool reported_ = false;
};

// The audio output's device as the player reports it each frame.
struct DeviceState {
    bool is_reopening = false;  // the output lost its device (or moves to another) and opens one again
    bool is_busy = false;       // another program holds the device exclusively
    std::uint64_t switches = 0;  // moves to another device so far
};

// The three device notices, each replacing the previous one on screen.
enum class DeviceNotice : std::uint8_t { Lost, Busy, Restored };

// Announces a lost device once per failure and a busy device once per episode, and the device
// working again after either. Reopening because the output moves to another device is no
// failure. Lives as long as the render loop, across players.
class DeviceWatch {
public:
    std::optional<DeviceNotice> on_frame(const DeviceState& device);

private:
    bool lost_announced_ = false;
    bool busy_announced_ = false;
    std::uint64_t switches_working_ = 0;  // the switch count while the device last worked
};

// What the picture side looked like at a stall report.
struct VideoFacts {
    MediaTime clock{};
    std::size_t queue = 0;
    std::optional<MediaTime> next_due, last_decoded;
    std::uint64_t frames_total = 0;
    std::int32_t audio_lag_ms = 0;
};

// What the sound side looked like; frames are output frames at the device's rate.
struct SoundFacts {
    MediaTime clock{}, anchor{};
    std::uint64_t frames_played = 0, frames_written = 0;
    std::optional<MediaTime> lead_in;  // silence still due after the last anchor
    bool is_ended = false;
    bool is_fed = false;
};

// Timestamps in whole milliseconds, towards zero; "none" for nothing.
std::string ms_text(std::optional<MediaTime> time);

// "video stalled for {:.1} s while playing: clock=.. ms, queue=.., ... | audio: .."
std::string stall_line(float seconds, const VideoFacts& video, const std::optional<SoundFacts>& sound);
// "video frames flowing again after {:.1} s stall"
std::string flowing_line(float seconds);

}  // namespace nuvra::app::render_loop::playback_watch
