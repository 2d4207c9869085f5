// The progress and seek bar: a rounded track with a fill from 0 to the value (or a sweep while
// indeterminate), an optional second fill under it, marks the pointer snaps to, a travelling
// shimmer, and, when the owner allows it, seeking by pointer, keys and a held axis. The widget
// reports what the user asked for; the owner applies it. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ui/draw.h"
#include "ui/tween.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

struct ProgressParams {
    bool is_focusable = false;
    float step = 0.01f;
    std::uint32_t value_mode = 0;  // 0 determinate, 1 indeterminate, 2 determinate with the shimmer
    float value = 0;
    std::span<const float> marks;  // only values strictly between 0 and 1 count
    std::uint64_t widget = 0;      // focus and held-axis target id
    Rect rect;
    float second_fill = 0;
    bool is_plain = false;         // no shadow, glow or marks; read-only
    bool is_read_only = false;
    bool has_alternate_colours = false;
    bool is_vertical = false;      // the value runs from the bottom up
};

struct ProgressStyle {
    std::optional<BackdropSpec> backdrop;
    Rgba track{1, 1, 1, 0.1f}, track_highlighted{1, 1, 1, 0.16f}, track_plain{1, 1, 1, 0.12f};
    Rgba border{1, 1, 1, 0.12f};
    Rgba second_fill{1, 1, 1, 0.18f};
    Rgba fill_start = kAccent, fill_end{0.4f, 0.88f, 1, 1}, fill_plain = kAccent, fill_alternate{1, 1, 1, 0.8f};
    float border_width = 0;
    float corner_radius = 5;
    std::uint64_t transition_ms = 150;
    bool has_shadow = false;
    float inset = 0;
};

struct ProgressState {
    ProgressState() : epoch(Clock::now()) {}

    std::optional<FrameStamp> current_stamp, previous_stamp;
    ProgressStyle style;
    ColorTween track, fill_start, fill_end;
    Tween hover;
    bool is_initialised = false;
    std::uint8_t drag_slot = 2;
    float press_position = 0;
    Instant press_instant{};
    bool is_reported = false;
    std::optional<std::size_t> snapped_mark;
    float preview_value = 0;
    Tween preview_opacity;
    std::optional<float> pending;
    std::uint8_t pending_frames = 0;
    std::optional<float> adjust;
    std::optional<Instant> previous_call;
    Instant epoch;
};

struct ProgressResponse {
    std::optional<std::size_t> hovered_mark;
    bool is_seek_to_mark = false;
    std::optional<std::size_t> snapped_mark;
    bool is_changed = false;
    float value = 0;
    std::optional<float> hover_value;
    bool is_active = false;
    bool is_pointer_taken = false;
};

void progress_draw(ProgressResponse& response, ProgressState& state, UiContext& ctx, Instant now,
                   const ProgressParams& params);

}  // namespace nuvra::ui
