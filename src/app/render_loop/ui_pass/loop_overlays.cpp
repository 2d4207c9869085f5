// The loop's own overlays after the UI pass: the source information that Ctrl+I shows (with its
// tabs), the performance readout (docked, or in its own window) with its requests, the toasts and
// the context's tooltip.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/render_loop/panel_windows/panel_windows.h"
#include "app/render_loop/ui_layer/ui_frame.h"
#include "app/render_loop/ui_pass/panel_hosts.h"
#include "app/render_loop/ui_pass/source_lines.h"
#include "app/render_loop/ui_pass/ui_pass.h"
#include "logging/logging.h"
#include "platform/shell_services/shell_services.h"
#include "ui/draw.h"
#include "ui/overlay/perf_panel.h"
#include "ui/overlay/toasts_draw.h"
#include "ui/overlay/tooltip.h"
#include "ui/text/text_draw.h"
#include "ui/widget/value_entry.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

using presenter::Clock;
namespace info = ui::source_info;

constexpr const char* kLogTarget = "nuvra::app::render_loop::ui_pass";
constexpr float kRowHeight = 17.5f, kTabsHeight = 40, kMinPanelWidth = 280;
constexpr std::string_view kInfoTabs[] = {"sourceInfo.tab.video", "sourceInfo.tab.audio"};

// ---- Source information -------------------------------------------------------------------

struct InfoPanelGeometry {
    ui::Rect panel, tabs, content;
};

InfoPanelGeometry info_panel_geometry(ui::UiContext& ctx, const std::vector<info::InfoLine>& lines) {
    float label_w = 0, value_w = 0;
    for (const info::InfoLine& line : lines) {
        label_w = std::max(label_w, ui::ctx_measure_text(ctx, 1, line.label));
        value_w = std::max(value_w, ui::ctx_measure_text(ctx, 1, line.value));
    }
    const float content_w = std::max(label_w + 6 + value_w, kMinPanelWidth - 32);
    const float content_h = static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * kRowHeight;
    const float w = std::max(std::min(content_w + 32, ctx.logical_width - 24), 0.0f);
    const float h = std::max(std::min(kTabsHeight + 8 + content_h + 32, ctx.logical_height - 82), 0.0f);
    const ui::Rect panel{12, 70, w, h};
    return {panel, {panel.x + 12, panel.y + 8, panel.w - 24, kTabsHeight},
            {panel.x + 16, panel.y + 8 + kTabsHeight + 8, panel.w - 32, panel.h - kTabsHeight - 32}};
}

void draw_info_panel(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now) {
    ui::InfoPanelState& state = in.ui.main_ui->root.info_panel;
    const auto& current = in.playback.media.current;
    const bool wanted = in.state.playback.info_open && !in.state.ui.ui_hidden && current.has_value();
    ui::tween_retarget(state.fade, state.is_fade_initialised, wanted ? 1.0f : 0.0f, now, 150, ui::Easing::Smoothstep);
    const float fade = ui::tween_value(state.fade, now);
    if (fade < 0.01f || !current) return;
    const info::SourceFacts facts = source_facts(*current);
    const std::vector<info::InfoLine> lines = info_lines(facts, static_cast<InfoTab>(state.tab));
    const InfoPanelGeometry g = info_panel_geometry(ctx, lines);
    if (g.panel.w <= 32 || g.panel.h <= 32) return;

    ui::ctx_enter_layer(ctx, ui::layer::Panel);
    ui::ctx_push_group(ctx, {.alpha = fade});
    std::optional<std::string> clicked;
    panel_host(ctx, {.scope = state.scope}, [&] {
        const float o = ui::ctx_group(ctx).x_offset;
        ui::ctx_add_interest_rect(ctx, {g.panel.x + o, g.panel.y, g.panel.w, g.panel.h});
        ui::ctx_add_blocking_rect(ctx, {g.panel.x + o, g.panel.y, g.panel.w, g.panel.h});
        ui::ctx_draw_shadow(ctx, g.panel, 12, {.colour = {0, 0, 0, 0.3f}, .offset_y = 6, .blur = 24});
        ui::ctx_draw_backdrop_panel(ctx, g.panel, {12.0f / 255, 13.0f / 255, 17.0f / 255, 0.86f}, {{1, 1, 1, 0.12f}, 1}, 12,
                                    0.5f, {.amount = 0.85f, .offset = 0, .parameter = 0.5f});
        const ui::TabStripResult tabs =
            ui::tab_strip_draw(state.tabs, ctx, now, {.tabs = kInfoTabs, .rect = g.tabs, .selected = state.tab});
        if (tabs.is_changed) NUVRA_LOG_DEBUG(kLogTarget, "source information: tab {}", tabs.selected);
        state.tab = std::min<std::uint32_t>(tabs.selected, std::size(kInfoTabs) - 1);
        clicked = info::source_info_draw(ctx, now, lines, g.content, {1, 1, 1, 0.95f}, state.link_buttons);
    });
    ui::ctx_pop_group(ctx);
    ui::ctx_leave_layer(ctx, ui::layer::Panel);
    if (clicked) platform::shell_services::open_url(*clicked);
}

// ---- Performance readout --------------------------------------------------------------------

ui::PerfPanelInput perf_panel_input(const native::shell::RenderFactsBlock& render, bool is_open, bool is_detached,
                                    std::span<const gpu::GpuStageTimer::StageTime> gpu_times) {
    using Stage = native::shell::FrameTimingBlock::Stage;
    ui::PerfPanelInput input{.is_open = is_open, .has_buttons = true, .is_detached = is_detached, .is_dockable = true};
    const float frame_ms = render.loop_frame_ms;
    if (frame_ms > 0 && std::isfinite(frame_ms)) input.render_rate = 1000.0f / frame_ms;
    const float budget = render.frame_period_ms;
    input.frame_budget_ms = budget;
    input.second_scale_ms = 2 * budget;
    input.third_scale_ms = 4 * budget;
    constexpr std::pair<const char*, Stage> kStages[] = {
        {"Acquire", Stage::Acquire}, {"Picture", Stage::Picture}, {"UI", Stage::Ui},
        {"Submit", Stage::Submit},   {"Present", Stage::Present}, {"Pacing", Stage::Pacing}};
    const auto mark = [&](float ms) { return ms > budget ? ui::stage_mark::OverBudget : std::uint8_t{0}; };
    for (const auto& [name, stage] : kStages) {
        const float ms = render.timing.value(stage);
        input.stages.emplace_back(ui::StageTiming{.name = name, .ms = ms, .marks = mark(ms)});
    }
    // Late pictures the video let go unshown to keep to its clock.
    if (render.has_video_frames)
        input.stages.emplace_back(ui::StageFact{.key = "Dropped frames", .text = std::to_string(render.video_frames_dropped.load())});
    // The card's own time for each labelled pass of a recent frame (none on a card without timestamps).
    if (!gpu_times.empty()) {
        input.stages.emplace_back(ui::StageHeader{.title = "GPU"});
        for (const auto& [label, ms] : gpu::summarize_gpu_pass_times(gpu_times))
            input.stages.emplace_back(ui::StageTiming{.name = label, .ms = ms, .marks = mark(ms)});
    }
    return input;
}

void draw_perf_readout(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now,
                       std::span<const gpu::GpuStageTimer::StageTime> gpu_times) {
    native::shell::SharedWindowState& state = in.state;
    auto& in_window = state.playback.panel_in_window[static_cast<std::size_t>(native::shell::PanelKind::Performance)];
    ui::UiContext* window_ctx = panel_windows::panel_context(in.panels, native::shell::PanelKind::Performance);
    const bool detached = in_window && window_ctx;
    const ui::PerfPanelResponse panel = ui::perf_panel_draw(
        in.ui.main_ui->perf_panel, ctx, window_ctx, now,
        perf_panel_input(state.render, state.ui.p_panel_shown, detached, gpu_times), true);
    if (panel.is_close_clicked) state.ui.p_panel_shown = false;
    if (panel.is_dock_clicked) {
        const bool now_in_window = !in_window.load();
        in_window.store(now_in_window);
        NUVRA_LOG_INFO(kLogTarget, "performance readout {}", now_in_window ? "to its own window" : "back into the main window");
    }
}

}  // namespace

void draw_loop_overlays(const UiPassInputs& in, std::span<const gpu::GpuStageTimer::StageTime> gpu_times) {
    if (!in.ui.main_ui) return;
    ui::UiContext& ctx = in.ui.main_ui->context;
    const Clock::time_point now = Clock::now();
    draw_info_panel(in, ctx, now);
    draw_perf_readout(in, ctx, now, gpu_times);
    ui::toasts_draw(in.ui.toasts, ctx, now, false, in.state.ui.ui_hidden);
    ui::draw_context_tooltip(ctx, now);
    ui::value_box_frame_end();
    in.frame.ui_layer = ui_layer::ui_has_records(ctx);
    in.frame.canvases_emptied = true;
}

}  // namespace nuvra::app::render_loop::ui_pass
