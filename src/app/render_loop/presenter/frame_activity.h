// How much drawing a frame needs. The activity verdict folds the UI's verdict, the frame's
// picture change, a running export's progress, the source's motion and the start screen's
// pulse into "draw this frame", "only the pulse moves: about 30 iterations a second" and "nothing
// at all changes", and owes one trailing frame when the pulse or the UI falls still. The skip
// test then compares the frame with the last one drawn. The busy pointer's animation is part of
// that comparison. Pure; the loop keeps the state. Render thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace nuvra::app::render_loop::presenter {

using ActivityClock = std::chrono::steady_clock;

// What a running video export reports, as the activity verdict reads it.
struct ExportProgress {
    std::uint8_t status = 0;  // 1 and 2 are the exporter's states; anything else counts as 0
    std::uint64_t done = 0;   // units finished
    bool preview_idle = true;  // no preview, or no new preview frame waiting
};

// Changes of a running export count at most once per 100 ms, except a change of status.
class ExportWatch {
public:
    // True when the export has settled: its status is unchanged and, within 100 ms of the last
    // change or with an idle preview, its progress too.
    bool settled(const ExportProgress& progress, ActivityClock::time_point now);

private:
    std::uint8_t last_status_ = 0;
    std::uint64_t last_done_ = 0;
    std::optional<ActivityClock::time_point> last_change_;
};

struct ActivityInputs {
    bool ui_active = false;
    bool picture_changed = false;
    bool source_in_motion = false;
    bool video_playing = false;
    bool start_screen_up = false;
    bool overlay_shown = false;
    bool leia_session = false;
    bool export_running = false;
    bool export_settled = true;  // true without an export
    float seconds_since_loop_start = 0;
};

struct ActivityVerdict {
    bool frame_active = false;
    bool idle_throttle = false;
    bool fully_idle = false;
};

// The start screen's pulse: on during the first two seconds of every four.
bool start_screen_pulse(const ActivityInputs& inputs);

// The verdict; `previous_pulse` and `redraw_owed` are the loop's state across frames.
ActivityVerdict decide_activity(const ActivityInputs& inputs, bool& previous_pulse, bool& redraw_owed);

// The busy pointer: 0.15 s after its condition starts, a 2.4 s cycle of 72 steps in which the
// sweep fills and then the pointer makes a half turn.
struct BusyPointerFrame {
    bool running = false;
    float sweep = 0;  // 0..1
    float turn = 0;   // radians, 0..pi
};
BusyPointerFrame busy_pointer_frame(std::optional<std::chrono::nanoseconds> since_busy_start);

// What the last drawn frame showed; nothing before the first one.
struct DrawnSnapshot {
    bool fully_idle = false;
    bool ui_layer = false;
    float view_sum = 0;
    bool busy_drawn = false;
    float sweep = 0, turn = 0;
};

struct SkipInputs {
    bool glasses_free_session = false;
    bool source_in_motion = false;
    bool video_playing = false;
    bool pipeline_applies_depth = false;
    bool frame_active = false;
    bool fully_idle = false;
    bool redraw_owed = false;
    bool ui_layer = false;
    float view_sum = 0;
    bool busy_drawn = false;
    float sweep = 0, turn = 0;
    bool picture_work_pending = false;  // an animating scene or visualizer, or pipeline work
};

// True when nothing differs from the last drawn frame, so this one draws nothing.
bool may_skip_frame(const SkipInputs& now, const std::optional<DrawnSnapshot>& last_drawn);

// How long a skipped frame sleeps: one display period (at most 30 ms) while a video plays, else 30 ms.
std::chrono::nanoseconds skipped_frame_sleep(bool video_playing, float refresh_hz);

}  // namespace nuvra::app::render_loop::presenter
