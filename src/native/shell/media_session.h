// The media session that the desktop's media controls show: what is read from the shared window
// state (`read_media_session`), what is published from it, and the watcher's rule for when to
// publish again (a visible change or a jump of the position). Plain values and pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvra::native::shell {

struct SharedWindowState;

enum class MediaTimeline : std::uint8_t { NoMedia, DurationUnknown, DurationKnown };
enum class MediaStatus : std::uint8_t { Playing = 0, Paused = 1, NoMedia = 2 };

struct MediaSessionSnapshot {
    MediaTimeline timeline = MediaTimeline::NoMedia;
    std::int64_t duration_us = 0;
    std::optional<std::string> title;
    std::int64_t item = 0;
    double volume = 0.0;            // 0 while muted
    double rate = 1.0;              // the speed snapped to a rate step
    bool several_entries = false;   // the playlist has more than one entry
    bool play_pause_available = false;
    bool seekable = false;          // a known duration and a seekable source
    bool fullscreen = false;
    MediaStatus status = MediaStatus::NoMedia;
};

// The snapshot of `state`; a null state gives the empty snapshot (no media, rate 1).
MediaSessionSnapshot read_media_session(const SharedWindowState* state);
// The position of `state` in microseconds (truncated), 0 without a state.
std::int64_t read_media_position_us(const SharedWindowState* state);

// The speed (per mille) as the nearest of 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3 and 4;
// on a tie the lower rate.
double snap_rate(std::uint32_t speed_permille);
// `position` limited to 0..duration (microseconds). A negative duration is a programming error.
std::int64_t clamp_position(std::int64_t position_us, std::int64_t duration_us);

// What the controls are told.
struct PublishedMediaState {
    bool duration_known = false;
    std::int64_t duration_us = 0;
    std::optional<std::string> title;
    std::int64_t item = 0;
    bool play_enabled = false, pause_enabled = false, stop_enabled = false;
    bool next_enabled = false, previous_enabled = false;
    bool seek_range = false;
    double rate = 1.0, volume = 0.0;
    MediaStatus status = MediaStatus::NoMedia;
    std::int64_t position_us = 0;
};
PublishedMediaState published_state_of(const MediaSessionSnapshot& snapshot, std::int64_t position_us);

// The watcher's rule, one check at a time. The position is expected to advance with the elapsed
// time while the previous snapshot was playing; a jump is a difference of more than 1.5 s,
// looked for only while the same item (or no media) is shown.
class MediaSessionWatch {
public:
    static constexpr std::int64_t kJumpUs = 1'500'000;
    struct Verdict {
        bool publish = false;  // something visible changed or the position jumped
        bool jumped = false;
    };
    MediaSessionWatch(MediaSessionSnapshot first, std::int64_t position_us);
    // One check: the new snapshot, its position and the microseconds since the last check.
    Verdict check(const MediaSessionSnapshot& now, std::int64_t position_us, std::int64_t elapsed_us);

private:
    MediaSessionSnapshot previous_;
    std::int64_t reference_us_;
};

// Whether the controls would show `a` and `b` differently.
bool visibly_differs(const MediaSessionSnapshot& a, const MediaSessionSnapshot& b);

}  // namespace nuvra::native::shell
