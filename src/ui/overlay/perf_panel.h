// The performance panel: a diagnostic panel at the left edge (or in a window of its own) showing
// the render, depth and input frame rates, a lag line and the measured stages with bars against
// the frame budget, with close, dock/detach and performance-test buttons. The render loop fills
// its input every frame; the panel smooths and shows it and reports what the user asked for.
// Render thread only, inside the UI pass.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/context.h"
#include "ui/scroll.h"
#include "ui/tooltip_state.h"
#include "ui/tween.h"

namespace nuvra::ui {

enum class PerfTestKind : std::uint8_t { Unavailable, Ready, Running };

struct PerfTestState {
    PerfTestKind kind = PerfTestKind::Unavailable;
    std::chrono::nanoseconds remaining{0};  // while running
};

// Marks of a timing row.
namespace stage_mark {
inline constexpr std::uint8_t Inactive = 1, OverBudget = 2;
}

struct StageTiming {
    std::string name;
    std::optional<float> ms;
    std::uint8_t marks = 0;
    std::uint8_t scale = 0;  // the bar's scale: 0 the frame budget, 1 the second scale, 2 the third
};
struct StageFact {
    std::string key;
    std::optional<std::string> text;
};
struct StageHeader {
    std::optional<std::string> title;
};
using StageRecord = std::variant<StageTiming, StageFact, StageHeader>;

struct PacingFacts {
    float share = 1;        // 0..1
    std::uint32_t k = 1;    // frames per iteration; 0 counts as 1
    float time_ms = 0;
};

struct PerfPanelInput {
    std::optional<float> render_rate;  // frames per second
    std::optional<PacingFacts> pacing;
    std::optional<float> user_width;   // logical pixels
    PerfTestState test;
    float test_progress = 0;
    std::vector<StageRecord> stages;   // display order
    std::uint64_t generation = 0;      // a change empties the stage maps
    float depth_rate = 0, input_rate = 0;
    std::uint32_t depth_lag = 0, floor_count = 0;
    float depth_ema_ms = 0, depth_round_trip_ms = 0;
    float frame_budget_ms = 0, second_scale_ms = 0, third_scale_ms = 0;
    bool is_open = false, is_paused = false, is_depth_active = false, is_input_shown = false, has_hitch = false;
    bool has_buttons = false, is_detached = false, is_dockable = false, is_resizable = false;
};

struct PerfPanelResponse {
    bool is_close_clicked = false;
    bool is_dock_clicked = false;
    bool is_test_clicked = false;  // start when Ready, stop when Running
    ResizeHandleResponse resize;
};

// A value shown smoothed: large jumps against the recent noise are followed quickly, jitter at
// the noise level settles over about 1.4 s.
struct SmoothedValue {
    float shown = 0, raw = 0, noise = 0;
    bool is_initialised = false;
};
void smooth_value(SmoothedValue& value, float sample, float dt_s);

// One row as shown between rebuilds.
struct PerfRow {
    enum class Kind : std::uint8_t { Timing, Fact, Header } kind = Kind::Timing;
    std::string label;
    std::optional<float> ms;          // timing
    std::optional<std::string> text;  // fact, or a header's title
    std::uint8_t marks = 0, scale = 0;
};

struct PerfPanelState {
    std::uint64_t generation_seen = 0;
    TooltipState tooltip;
    Tween open;
    ResizeHandleState resize;
    ScrollState scroll;
    // Per stage: the largest since the rows were last rebuilt, and the latest.
    std::map<std::string, std::pair<std::optional<float>, std::optional<float>>> timings;
    std::map<std::string, std::string> facts;
    SmoothedValue render, depth;
    std::optional<Instant> previous_frame;
    std::optional<Rect> published;     // where the open docked panel is, for the rest of the UI
    float last_width = 360;
    std::array<std::array<bool, 2>, 3> pressed{};  // close, dock, test
    bool was_detached = false;
    bool was_paused = false;           // in the previous update
    // What the last rebuild took; shown until the next one.
    std::vector<PerfRow> rows;
    std::optional<Instant> last_rebuild;
    bool rebuilt_paused = false;
    std::uint8_t rate_mode = 2;        // 0 running, 1 paused, 2 no rate smoothed yet
    float shown_render = 0, shown_depth = 0, shown_input = 0;
    std::optional<std::string> lag_line;
};

// `detached_ctx`: the detached window's context (nothing is drawn detached without one).
// `is_update`: this call feeds the input into the maps and the smoothing and publishes the rect.
PerfPanelResponse perf_panel_draw(PerfPanelState& state, UiContext& ctx, UiContext* detached_ctx, Instant now,
                                  const PerfPanelInput& input, bool is_update);

struct IconButtonResult {
    bool is_clicked = false, is_hovered = false;
};
// A 36 x 36 icon button that never takes the pointer.
IconButtonResult perf_icon_button(UiContext& ctx, Rect rect, std::uint32_t icon, bool is_disabled,
                                  std::array<bool, 2>& pressed);

// The unit rule: "{:.1} s" from 999.5 ms on, "{} ms" from 100 ms on, else "{:.1} ms".
std::string format_stage_ms(float ms);

// The lag line's candidates, longest first; none without pacing and without depth timing.
std::vector<std::string> lag_line_candidates(const PerfPanelInput& input);

}  // namespace nuvra::ui
