// What one loop iteration learns about its frame, filled by the phases in their order, and the
// loop's time as they read it. Render thread only.
#pragma once

#include <chrono>
#include <optional>

#include "app/render_loop/presenter/frame_activity.h"
#include "ui/start_screen/start_screen.h"

namespace nuvra::app::render_loop::presenter {

using Clock = std::chrono::steady_clock;

struct FrameFacts {
    bool ui_active = false;        // the UI activity check's verdict
    bool picture_changed = false;  // a phase put a new picture on screen or rebuilt what draws it
    bool source_in_motion = false;
    bool video_playing = false;
    bool start_screen_up = true;   // no source is open
    bool overlay_shown = false;    // the start screen's overlay is drawn (set by the UI frame begin)
    bool ui_layer = false;         // the UI layer is drawn this frame
    bool canvases_emptied = false;  // the UI phase asked for the per-eye UI canvases to be emptied
    bool busy_requested = false;   // the UI pass asked for the busy pointer
    ui::LogoRecord start_logo;     // where the UI pass placed the start screen's logo
    ActivityVerdict activity;
    bool submitted = false;        // a frame went to the window (or a ring) this iteration
    // Outlives the iteration: one more frame must be drawn. Set by a phase that changed what the
    // screen shows behind the activity verdict's back; cleared once a frame is drawn or skipped.
    bool redraw_owed = false;

    // The loop head: every fact fresh, the owed frame kept.
    void begin_iteration() { *this = FrameFacts{.redraw_owed = redraw_owed}; }
};

// The loop's time: when it started and how the display paces it. Made by the presenter once the
// frame cap of this iteration is known.
struct FrameClock {
    Clock::time_point loop_start{};     // the start screen's animations run on cycles from here
    std::optional<float> frame_cap_hz;  // the display's refresh rate the loop follows
    float last_frame_ms = 0;            // the previous iteration's length
};

}  // namespace nuvra::app::render_loop::presenter
