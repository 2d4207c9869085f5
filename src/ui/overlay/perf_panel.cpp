#include "ui/overlay/perf_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/i18n.h"
#include "ui/draw.h"
#include "ui/format/format.h"
#include "ui/overlay/tooltip.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr float kMinWidth = 360, kTitleBar = 48, kButton = 36;
constexpr float kLagWidth = 328;
constexpr auto kRebuildEvery = std::chrono::milliseconds(500);
constexpr Rgba kBright{1, 1, 1, 0.92f}, kDim{1, 1, 1, 0.5f};
constexpr Rgba kTrack{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.3f};

namespace icon {
constexpr std::uint32_t Close = 20, Detach = 95, Dock = 63, Test = 110, Stop = 107;
}

// The text top of a rate line whose position is p.
float rate_line_top(float p) { return p - 8.4f + 1.4f - 3 + 1.26f; }

void run_open_transition(PerfPanelState& state, Instant now, const PerfPanelInput& input) {
    const float target = input.is_open ? 1.0f : 0.0f;
    if (input.is_detached) {
        state.open = {.start = now, .duration = Duration{0}, .from = target, .to = target, .easing = Easing::Smoothstep};
        return;
    }
    if (state.was_detached) state.open = {.start = now, .duration = Duration{0}, .from = 0, .to = 0};
    bool is_done = true;
    tween_retarget(state.open, is_done, target, now, input.is_open ? 180 : 130, Easing::Smoothstep);
}

// Folds this frame's measurements and facts into the maps.
void take_stages(PerfPanelState& state, const PerfPanelInput& input) {
    if (input.generation != state.generation_seen) {
        state.timings.clear();
        state.facts.clear();
        state.generation_seen = input.generation;
    }
    for (const StageRecord& record : input.stages) {
        if (const auto* timing = std::get_if<StageTiming>(&record)) {
            if (!timing->ms) continue;
            auto& [largest, latest] = state.timings[timing->name];
            largest = largest ? std::max(*largest, *timing->ms) : *timing->ms;
            latest = *timing->ms;
        } else if (const auto* fact = std::get_if<StageFact>(&record)) {
            if (fact->text) state.facts[fact->key] = *fact->text;
        }
    }
}

void smooth_rates(PerfPanelState& state, Instant now, const PerfPanelInput& input) {
    const float dt = state.previous_frame ? std::chrono::duration<float>(now - *state.previous_frame).count() : 0.0f;
    state.previous_frame = now;
    smooth_value(state.depth, input.depth_rate, dt);
    if (input.render_rate && !input.is_paused && !state.was_paused) smooth_value(state.render, *input.render_rate, dt);
    state.was_paused = input.is_paused;
}

void rebuild_rows(PerfPanelState& state, UiContext& ctx, Instant now, const PerfPanelInput& input) {
    state.rows.clear();
    for (const StageRecord& record : input.stages) {
        if (const auto* timing = std::get_if<StageTiming>(&record)) {
            std::optional<float> ms;
            if (const auto found = state.timings.find(timing->name); found != state.timings.end()) {
                // The largest since the last rebuild: the window starts again, so the rows follow
                // the current frames rather than the worst one ever seen.
                auto& [largest, latest] = found->second;
                ms = largest ? largest : latest;
                largest.reset();
            }
            state.rows.push_back({PerfRow::Kind::Timing, timing->name, ms, std::nullopt, timing->marks, timing->scale});
        } else if (const auto* fact = std::get_if<StageFact>(&record)) {
            std::optional<std::string> text;
            if (const auto found = state.facts.find(fact->key); found != state.facts.end()) text = found->second;
            state.rows.push_back({.kind = PerfRow::Kind::Fact, .label = fact->key, .text = text});
        } else {
            state.rows.push_back({.kind = PerfRow::Kind::Header, .text = std::get<StageHeader>(record).title});
        }
    }
    state.last_rebuild = now;
    state.rebuilt_paused = input.is_paused;
    state.rate_mode = !state.render.is_initialised ? 2 : input.is_paused ? 1 : 0;
    state.shown_render = state.render.shown;
    state.shown_depth = state.depth.shown;
    state.shown_input = input.input_rate;
    state.lag_line.reset();
    const std::vector<std::string> candidates = lag_line_candidates(input);
    for (const std::string& candidate : candidates) {
        if (ctx_measure_text(ctx, 1, candidate) <= kLagWidth) {
            state.lag_line = candidate;
            break;
        }
    }
    if (!state.lag_line && !candidates.empty()) state.lag_line = candidates.back();
}

bool is_rebuild_due(const PerfPanelState& state, Instant now, const PerfPanelInput& input) {
    return state.rows.empty() || state.rebuilt_paused != input.is_paused || !state.last_rebuild ||
           now - *state.last_rebuild >= kRebuildEvery;
}

float row_height(const PerfRow& row) {
    if (row.kind == PerfRow::Kind::Header) return row.text ? 33.0f : 11.0f;
    return 22;
}

float scale_of(const PerfPanelInput& input, std::uint8_t scale) {
    float ms = input.frame_budget_ms;
    if (scale == 1) ms = input.second_scale_ms;
    if (scale == 2) ms = input.third_scale_ms > 0 ? input.third_scale_ms : input.frame_budget_ms;
    return std::max(ms, 1.0f);
}

void draw_row(UiContext& ctx, const PerfRow& row, const PerfPanelInput& input, float x, float width, float top) {
    const float text_top = top + 4 - 3 + 1.26f;
    if (row.kind == PerfRow::Kind::Header) {
        if (row.text) ctx_draw_text(ctx, x + 16, top + 11 - 3 + 1.26f, 2, kBright, *row.text);
        return;
    }
    if (row.kind == PerfRow::Kind::Fact) {
        ctx_draw_text(ctx, x + 16, text_top, 1, kDim, row.label);
        ctx_draw_text(ctx, x + 16 + 120, text_top, 1, kBright, row.text.value_or("-"));
        return;
    }
    const bool is_faint = row.marks & stage_mark::Inactive || !row.ms;
    if (is_faint) ctx_push_group(ctx, {.alpha = 0.4f});
    ctx_draw_text(ctx, x + 16, text_top, 1, kDim, row.label);
    const float bar_x = x + 16 + 120 + 60 + 12;
    ctx_draw_text_right(ctx, bar_x - 12, text_top, 1, kDim, row.ms ? format_stage_ms(*row.ms) : "-");
    const float bar_w = std::max(x + width - 16 - bar_x, 0.0f);
    ctx_fill_rect(ctx, {bar_x, top + 7, bar_w, 8}, kTrack, 4, 0.5f);
    if (row.ms) {
        const float fill = bar_w * std::clamp(*row.ms / scale_of(input, row.scale), 0.0f, 1.0f);
        if (row.marks & stage_mark::OverBudget)
            ctx_fill_rect_bordered(ctx, {bar_x, top + 7, fill, 8}, {0, 0, 0, 0}, {kAccent, 1.5f}, 4, 0.5f);
        else
            ctx_fill_rect(ctx, {bar_x, top + 7, fill, 8}, kAccent, 4, 0.5f);
    }
    if (is_faint) ctx_pop_group(ctx);
}

struct PanelButton {
    std::uint32_t icon;
    bool is_disabled;
    std::string_view tip;  // empty: no tooltip
    std::size_t pressed;   // index of its flags
};

void draw_rows(PerfPanelState& state, UiContext& ctx, const PerfPanelInput& input, Rect panel, float y0,
               float lines_below) {
    const float top = y0 + 18 * lines_below + 14;
    const float bottom = panel.y + panel.h - 8;
    const Rect viewport{panel.x, top, panel.w, std::max(bottom - top, 0.0f)};
    float content = 0;
    for (const PerfRow& row : state.rows) content += row_height(row);
    const ScrollOutput scroll = scroll_area(state.scroll, ctx, {.viewport = viewport, .content_height = content,
                                                                .wheel_step = 44});
    ctx_push_clip(ctx, viewport);
    float row_top = top - scroll.offset;
    for (const PerfRow& row : state.rows) {
        const float h = row_height(row);
        if (row_top + h >= top && row_top <= bottom) draw_row(ctx, row, input, panel.x, scroll.content_width, row_top);
        row_top += h;
    }
    ctx_pop_clip(ctx);
    if (scroll.scrolls) {
        ctx_fill_rect(ctx, {scroll.bar_x, scroll.track_top, 8, scroll.track_height}, {1, 1, 1, 0.06f}, 4, 0.5f);
        const float alpha = scroll.dragging_slot != kNoSlot ? 0.65f : scroll.is_thumb_hovered ? 0.5f : 0.35f;
        ctx_fill_rect(ctx, {scroll.bar_x, scroll.thumb_top, 8, scroll.thumb_height}, {1, 1, 1, alpha}, 4, 0.5f);
    }
}

void draw_rate_lines(const PerfPanelState& state, UiContext& ctx, const PerfPanelInput& input, Rect panel, float y0) {
    const float x = panel.x + 16;
    switch (state.rate_mode) {
    case 0: ctx_draw_text(ctx, x, rate_line_top(y0), 1, kBright, fmt::format("Render: {:.1f} FPS", state.shown_render)); break;
    case 1: ctx_draw_text(ctx, x, rate_line_top(y0), 1, kDim, fmt::format("Render: {:.1f} FPS (idle)", state.shown_render)); break;
    default: ctx_draw_text(ctx, x, rate_line_top(y0), 1, kBright, "Idle"); break;
    }
    if (input.is_depth_active) {
        const std::string depth =
            state.shown_depth > 0 ? fmt::format("Depth: {:.1f} FPS", state.shown_depth) : std::string("Depth: -");
        ctx_draw_text_right(ctx, panel.x + panel.w - 16, rate_line_top(y0), 1, state.rate_mode == 1 ? kDim : kBright,
                            depth);
    }
    float p = y0 + 18;
    if (input.is_input_shown) {
        ctx_draw_text(ctx, x, rate_line_top(p), 1, kDim,
                      state.shown_input > 0 ? fmt::format("Input: {:.1f} FPS", state.shown_input) : "Input: -");
        p += 18;
    }
    if (state.lag_line) ctx_draw_text(ctx, x, rate_line_top(p), 1, kDim, *state.lag_line);
}

// The title-bar buttons, right to left; returns the response flags and sets the tooltip.
void draw_buttons(PerfPanelState& state, UiContext& ctx, Instant now, const PerfPanelInput& input, Rect panel,
                  PerfPanelResponse& response) {
    const bool is_running = input.test.kind == PerfTestKind::Running;
    std::vector<PanelButton> buttons;
    if (!input.is_detached && input.has_buttons)
        buttons.push_back({icon::Close, is_running, is_running ? "" : "panel.close", 0});
    if (input.is_dockable || input.is_detached)
        buttons.push_back({input.is_detached ? icon::Dock : icon::Detach, is_running,
                           is_running ? "" : input.is_detached ? "perfPanel.dock" : "perfPanel.detach", 1});
    if (input.has_buttons) {
        const std::string_view tip = input.test.kind == PerfTestKind::Unavailable ? "perfPanel.testUnavailable"
                                     : is_running                                  ? "perfPanel.testStop"
                                                                                   : "perfPanel.test";
        buttons.push_back({is_running ? icon::Stop : icon::Test, input.test.kind == PerfTestKind::Unavailable, tip, 2});
    }
    std::optional<TooltipTip> tip;
    float x = panel.x + panel.w - 6 - kButton;
    for (const PanelButton& button : buttons) {
        const Rect rect{x, panel.y + 6, kButton, kButton};
        const IconButtonResult result = perf_icon_button(ctx, rect, button.icon, button.is_disabled, state.pressed[button.pressed]);
        if (result.is_clicked) {
            if (button.pressed == 0) response.is_close_clicked = true;
            if (button.pressed == 1) response.is_dock_clicked = true;
            if (button.pressed == 2) response.is_test_clicked = true;
        }
        if (result.is_hovered && !button.tip.empty())
            tip = TooltipTip{i18n::tr(button.tip).str(), rect, TooltipPlacement::Below};
        x -= kButton + 6;
    }
    set_tooltip_text(state.tooltip, now, std::move(tip));
}

float test_progress_line(UiContext& ctx, const PerfPanelInput& input, Rect panel, float y0) {
    const float progress = input.test_progress;
    const std::uint64_t percent = std::isnan(progress) || progress < 0 ? 0 : static_cast<std::uint64_t>(std::floor(progress * 100));
    const std::string percent_text = std::to_string(percent);
    const std::string remaining =
        format_clock(std::chrono::duration<float>(input.test.remaining).count(), false);
    const std::string line = i18n::tr_with_args("perfPanel.testProgress",
                                                {{"percent", percent_text}, {"remaining", remaining}}).str();
    ctx_draw_text(ctx, panel.x + 16, rate_line_top(y0), 1, kBright, line);
    ctx_fill_rect(ctx, {panel.x + 16, y0 + 9 + 5.5f - 0.5f, panel.w - 32, 1}, kTrack, 0, 0.5f);
    return y0 + 29;
}

void reset_closed(PerfPanelState& state, Instant now) {
    state.scroll.offset = 0;
    state.scroll.dragging_slot = kNoSlot;
    for (auto& flags : state.pressed) flags = {};
    tooltip_set_lines(state.tooltip, now, {});
}

}  // namespace

void smooth_value(SmoothedValue& value, float sample, float dt_s) {
    if (!value.is_initialised) {
        value = {.shown = sample, .raw = sample, .noise = 0, .is_initialised = true};
        return;
    }
    value.noise = 0.05f * std::abs(sample - value.raw) + 0.95f * value.noise;
    value.raw = sample;
    const float n = std::max(value.noise, 0.1f);
    const float f = std::exp(-dt_s * (1 + 20 * std::abs(sample - value.shown) / n) / 30);
    value.shown += (1 - f) * (sample - value.shown);
}

std::string format_stage_ms(float ms) {
    if (ms >= 999.5f) return fmt::format("{:.1f} s", ms / 1000);
    if (ms >= 100) return fmt::format("{:.0f} ms", ms);
    return fmt::format("{:.1f} ms", ms);
}

std::vector<std::string> lag_line_candidates(const PerfPanelInput& input) {
    std::vector<std::string> out;
    if (input.is_depth_active && input.depth_ema_ms > 0) {
        std::string suffix;
        if (input.floor_count > 1) suffix += fmt::format(", floor {}", input.floor_count);
        if (input.has_hitch) suffix += ", hitch";
        const std::string e = format_stage_ms(input.depth_ema_ms) + " EMA";
        const std::uint32_t dk = input.depth_lag;
        if (input.depth_round_trip_ms > 0)
            out.push_back(fmt::format("Δk={} ({}, {} round-trip{})", dk, e, format_stage_ms(input.depth_round_trip_ms), suffix));
        out.push_back(fmt::format("Δk={} ({}{})", dk, e, suffix));
        if (!suffix.empty()) out.push_back(fmt::format("Δk={} ({})", dk, suffix.substr(2)));
        out.push_back(fmt::format("Δk={}", dk));
        return out;
    }
    if (!input.pacing) return out;
    const PacingFacts& pacing = *input.pacing;
    const std::uint32_t k = std::max(pacing.k, 1u);
    const std::string detail = pacing.share < 1 ? fmt::format(", detail {}%", pacing.share * 100) : std::string();
    if (input.frame_budget_ms > 0) {
        const std::string r = fmt::format("{}/s", 1000 / (static_cast<float>(k) * input.frame_budget_ms));
        if (pacing.time_ms > 0) out.push_back(fmt::format("Δk={} ({}, {}{})", k, format_stage_ms(pacing.time_ms), r, detail));
        out.push_back(fmt::format("Δk={} ({}{})", k, r, detail));
        if (!detail.empty()) out.push_back(fmt::format("Δk={} ({})", k, r));
    } else if (!detail.empty()) {
        out.push_back(fmt::format("Δk={} ({})", k, detail.substr(2)));
    }
    out.push_back(fmt::format("Δk={}", k));
    return out;
}

IconButtonResult perf_icon_button(UiContext& ctx, Rect rect, std::uint32_t icon_index, bool is_disabled,
                                  std::array<bool, 2>& pressed) {
    IconButtonResult result{.is_hovered = ctx_is_hovered(ctx, rect)};
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        bool& armed = pressed[tagged.slot];
        const bool is_inside = p.is_present && contains(rect, p.x, p.y);
        if (!is_disabled && p.is_pressed() && is_inside) armed = true;
        if (p.is_released()) {
            if (!is_disabled && is_inside && armed) result.is_clicked = true;
            armed = false;
        }
    }
    ctx_fill_rect(ctx, rect, {1, 1, 1, result.is_hovered && !is_disabled ? 0.14f : 0.06f}, 6, 0.5f);
    ctx_draw_icon(ctx, {rect.x + 8, rect.y + 8, 20, 20}, static_cast<std::int32_t>(icon_index),
                  is_disabled ? Rgba{1, 1, 1, 0.25f} : Rgba{1, 1, 1, 0.92f});
    return result;
}

PerfPanelResponse perf_panel_draw(PerfPanelState& state, UiContext& main_ctx, UiContext* detached_ctx, Instant now,
                                  const PerfPanelInput& input, bool is_update) {
    PerfPanelResponse response;
    run_open_transition(state, now, input);
    state.was_detached = input.is_detached;
    const float g = std::clamp(tween_value(state.open, now), 0.0f, 1.0f);
    if (is_update) {
        take_stages(state, input);
        smooth_rates(state, now, input);
    }
    if (g < 0.001f) {
        reset_closed(state, now);
        if (is_update) state.published.reset();
        return response;
    }
    UiContext* target = input.is_detached ? detached_ctx : &main_ctx;
    if (!target) return response;
    UiContext& ctx = *target;

    Rect panel;
    if (input.is_detached) {
        panel = {0, 0, ctx.logical_width, ctx.logical_height};
        if (is_update) state.published.reset();
    } else {
        const float width = input.user_width
                                ? std::clamp(*input.user_width, kMinWidth, std::max(0.5f * ctx.logical_width, kMinWidth))
                                : kMinWidth;
        panel = {12 - (width + 12) * (1 - g), 12, width, std::max(ctx.logical_height - 24, 48.0f)};
        state.last_width = width;
        if (is_update) state.published = input.is_open ? std::optional(Rect{12, 12, width, panel.h}) : std::nullopt;
    }
    ctx_enter_layer(ctx, layer::Toolbar);
    const float o = ctx_group(ctx).x_offset;
    ctx_add_interest_rect(ctx, {panel.x + o, panel.y, panel.w, panel.h});
    if (input.is_open) ctx_add_blocking_rect(ctx, {panel.x + o, panel.y, panel.w, panel.h});
    const bool has_handle = input.is_resizable && !input.is_detached && input.is_open;
    const ResizeHandleParams handle{.x = panel.x + panel.w, .y = panel.y, .height = panel.h, .indicator_inset = 12,
                                    .value = panel.w, .min = kMinWidth, .max = 0.5f * ctx.logical_width,
                                    .grows_right = true};
    if (has_handle) response.resize = resize_handle(state.resize, ctx, now, handle);

    ctx_push_group(ctx, {.depth = 0.75f});
    ctx_push_group(ctx, {.alpha = g * g});
    if (input.is_detached) {
        ctx_fill_rect(ctx, panel, {10.0f / 255, 10.0f / 255, 14.0f / 255, 1}, 0, 0.5f);
    } else {
        ctx_draw_shadow(ctx, panel, 12, {.colour = {0, 0, 0, 0.28f}, .offset_x = 0, .offset_y = 8, .blur = 32});
        ctx_draw_backdrop_panel(ctx, panel, {10.0f / 255, 12.0f / 255, 16.0f / 255, 0.82f}, {{1, 1, 1, 0.3f}, 1}, 12,
                                0.5f, {.amount = 0.85f, .offset = 6, .parameter = 0.4f});
    }
    if (has_handle) resize_handle_indicator(state.resize.is_active, ctx, handle);
    ctx_fill_rect(ctx, {panel.x, panel.y, panel.w, kTitleBar}, {1, 1, 1, 0.04f}, 0, 0.5f);
    ctx_fill_rect(ctx, {panel.x, panel.y + 47, panel.w, 1}, {1, 1, 1, 0.08f}, 0, 0.5f);
    if (!input.is_detached)
        ctx_draw_text(ctx, panel.x + 16, panel.y + 16.5f - 3.2142856f + 1.35f, 8, kBright, "Performance");
    draw_buttons(state, ctx, now, input, panel, response);

    float y0 = panel.y + kTitleBar + 22;
    if (input.test.kind == PerfTestKind::Running) y0 = test_progress_line(ctx, input, panel, y0);
    if (is_update && is_rebuild_due(state, now, input)) rebuild_rows(state, ctx, now, input);
    const float lines_below = (input.is_input_shown ? 1.0f : 0.0f) + (state.lag_line ? 1.0f : 0.0f);
    draw_rate_lines(state, ctx, input, panel, y0);
    draw_rows(state, ctx, input, panel, y0, lines_below);
    draw_tooltip(state.tooltip, ctx, now);
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, layer::Toolbar);
    return response;
}

}  // namespace nuvra::ui
