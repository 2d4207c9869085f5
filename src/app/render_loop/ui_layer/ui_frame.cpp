#include "app/render_loop/ui_layer/ui_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include "app/render_loop/ui_layer/ui_layer.h"
#include "launch/launch.h"
#include "logging/logging.h"
#include "ui/overlay/toasts_draw.h"
#include "ui/overlay/tooltip.h"
#include "ui/text/prefetch.h"
#include "ui/text/text.h"
#include "ui/tween.h"
#include "ui/widget/value_entry.h"

namespace nuvra::app::render_loop::ui_layer {

using presenter::Clock;

float main_ui_logical_height(std::uint32_t width, std::uint32_t height, float window_scale) {
    if (width == 0 || height == 0) return 1080;
    const float scale = std::isnormal(window_scale) && window_scale > 0 ? window_scale : 1.0f;
    const float h = static_cast<float>(height);
    return std::max(h / std::max(h / 1080.0f, scale), 480.0f) / 1.125f;
}

void fill_pointer_slot(ui::UiContext& ctx, PointerCounters& seen, const WindowPointer& pointer) {
    ui::PointerSlot& slot = ctx.pointers[0];
    const bool is_pressed = pointer.presses != seen.presses;
    const bool is_released = pointer.releases != seen.releases;
    bool is_held = slot.flags & ui::pointer_flag::Held;
    if (is_released)
        is_held = false;
    else if (is_pressed)
        is_held = true;
    slot.is_present = pointer.is_inside;
    slot.x = static_cast<float>(pointer.x);
    slot.y = static_cast<float>(pointer.y);
    slot.flags = (slot.flags & 0xFF000000u) | (is_held ? ui::pointer_flag::Held : 0) |
                 (is_pressed ? ui::pointer_flag::Pressed : 0) | (is_released ? ui::pointer_flag::Released : 0);
    if (pointer.double_clicks != seen.double_clicks) ctx.flags.input_edge[0] = true;
    seen = {pointer.presses, pointer.releases, pointer.double_clicks};
}

// ---- The loop's UI phases ------------------------------------------------------------------

namespace {
constexpr const char* kLogTarget = "nuvra::app::render_loop";
// Shaping results not used during this many UI frames are dropped.
constexpr std::uint32_t kShapingCacheKeepAge = 120;
}  // namespace

void build_main_ui(UiLayer& ui, presenter::GpuSetup* gpu) {
    const auto started = Clock::now();
    MainUi& main_ui = ui.main_ui.emplace();
    main_ui.context.fonts = ui.font_prefetch ? ui.font_prefetch->take() : ui::text::text_system_new();
    ui.font_prefetch.reset();
    NUVRA_LOG_DEBUG_F(kLogTarget,
                      ({{"waited_ms", std::chrono::duration<double, std::milli>(Clock::now() - started).count()}}),
                      "main UI context built");
    if (!gpu) return;
    // The icons are part of the program: masks that do not decode are a broken build, and the UI
    // is drawn without its renderer rather than not at all.
    auto icons = ui::baked::take_icon_atlas(ui.icon_prefetch);
    ui.icon_prefetch.reset();
    if (!icons) {
        NUVRA_LOG_ERROR(kLogTarget, "UI renderer not made: {}", icons.error().text());
        return;
    }
    auto renderer = ui::UiRenderer::create(gpu->device, gpu->queue, presenter::ui_surface_of(gpu->surface_choice), *icons);
    if (!renderer) {
        NUVRA_LOG_ERROR(kLogTarget, "UI renderer not made: {}", renderer.error().text());
        return;
    }
    ui.renderer = std::move(*renderer);
    if (auto logo = ui::logo_texture_new(gpu->device, gpu->queue)) ui.logo = std::move(*logo);
    else NUVRA_LOG_ERROR(kLogTarget, "logo texture not made: {}", logo.error().text());
    NUVRA_LOG_DEBUG_F(kLogTarget,
                      ({{"ms", std::chrono::duration<double, std::milli>(Clock::now() - started).count()}}),
                      "UI renderer made");
}

void load_cursor_images(UiLayer& ui) {
    auto images = ui::baked::take_cursor_images(ui.cursor_prefetch);
    ui.cursor_prefetch.reset();
    if (images) ui.cursor_images = std::move(*images);
    else NUVRA_LOG_ERROR(kLogTarget, "{}", images.error().text());
}

bool ui_has_records(const ui::UiContext& ctx) {
    for (std::size_t l = 0; l < ui::kLayerCount; ++l) {
        const ui::LayerLists& lists = ctx.layers[l];
        if (!lists.primitives.empty() || !lists.shadows.empty() || !lists.icons.empty() || !lists.icons_under.empty() ||
            !lists.previews.empty() || !ctx.text[l].empty())
            return true;
    }
    return ctx.focus_ring.layer != 255;
}

ui::PerfPanelInput perf_panel_input(const native::shell::RenderFactsBlock& render, bool is_open,
                                    std::span<const gpu::GpuStageTimer::StageTime> gpu_times) {
    using Stage = native::shell::FrameTimingBlock::Stage;
    ui::PerfPanelInput input{.is_open = is_open, .has_buttons = true};
    const float frame_ms = render.loop_frame_ms;
    if (frame_ms > 0 && std::isfinite(frame_ms)) input.render_rate = 1000.0f / frame_ms;
    const float budget = render.frame_period_ms;
    input.frame_budget_ms = budget;
    input.second_scale_ms = 2 * budget;
    input.third_scale_ms = 4 * budget;
    constexpr std::pair<const char*, Stage> kStages[] = {
        {"Acquire", Stage::Acquire}, {"Picture", Stage::Picture}, {"UI", Stage::Ui},
        {"Submit", Stage::Submit},   {"Present", Stage::Present}, {"Pacing", Stage::Pacing}};
    for (const auto& [name, stage] : kStages) {
        const float ms = render.timing.value(stage);
        input.stages.emplace_back(ui::StageTiming{.name = name,
                                                  .ms = ms,
                                                  .marks = ms > budget ? ui::stage_mark::OverBudget : std::uint8_t{0}});
    }
    // Late pictures the video let go unshown to keep to its clock.
    if (render.has_video_frames)
        input.stages.emplace_back(ui::StageFact{.key = "Dropped frames", .text = std::to_string(render.video_frames_dropped.load())});
    // The card's own time for each labelled pass of a recent frame (none on a card without
    // timestamps).
    if (!gpu_times.empty()) {
        input.stages.emplace_back(ui::StageHeader{.title = "GPU"});
        for (const auto& [label, ms] : gpu::summarize_gpu_pass_times(gpu_times))
            input.stages.emplace_back(ui::StageTiming{
                .name = label, .ms = ms, .marks = ms > budget ? ui::stage_mark::OverBudget : std::uint8_t{0}});
    }
    return input;
}

void check_ui_activity(const UiLayer& ui, presenter::FrameFacts& frame, const native::shell::SharedWindowState& state) {
    // Toasts fade in and out, tweens run to their deadline, the performance panel follows the
    // frame times: the frames in between are all drawn.
    const auto now = Clock::now();
    frame.ui_active = !ui.toasts.entries().empty() || state.ui.p_panel_shown || ui::frame_clock_recent(now) ||
                      (ui.main_ui && ui::loading_card_busy(ui.main_ui->root.loading_card, now));
}

void run_ui_pass(UiLayer& ui, presenter::FrameFacts& frame, native::shell::SharedWindowState& state,
                 std::span<const gpu::GpuStageTimer::StageTime> gpu_times) {
    if (!ui.main_ui) return;
    ui::UiContext& ctx = ui.main_ui->context;
    const auto now = Clock::now();
    native::shell::UiBlock& ui_state = state.ui;
    const auto panel = ui::perf_panel_draw(ui.main_ui->perf_panel, ctx, nullptr, now,
                                           perf_panel_input(state.render, ui_state.p_panel_shown, gpu_times), true);
    if (panel.is_close_clicked) ui_state.p_panel_shown = false;
    std::optional<ui::LoadingCardContent> loading;
    if (auto overlay = state.loading_overlay.get())
        loading = ui::LoadingCardContent{.title = std::move(overlay->text), .progress = overlay->progress};
    ui::loading_card_draw(ui.main_ui->root.loading_card, ctx, now, loading);
    ui::toasts_draw(ui.toasts, ctx, now, false, ui_state.ui_hidden);
    ui::draw_context_tooltip(ctx, now);
    ui::value_box_frame_end();
    frame.ui_layer = ui_has_records(ctx);
    frame.canvases_emptied = true;
}

void begin_ui_frame(UiLayer& ui, presenter::Size2 surface, native::shell::Win32Shell& shell,
                    native::shell::SharedWindowState& state) {
    if (!ui.main_ui) return;
    MainUi& main_ui = *ui.main_ui;
    ui::open_value_edit().is_drawn = false;
    const auto [client_width, client_height] = shell.query_client_size();
    ui::ui_frame_begin(main_ui.context, Clock::now(), surface.width, surface.height,
                       main_ui_logical_height(client_width, client_height, shell.dpi_scale()));
    const Point position = state.pointer.pointer_pos;
    fill_pointer_slot(main_ui.context, main_ui.pointer,
                      {.is_inside = state.pointer.pointer_inside,
                       .x = position.x,
                       .y = position.y,
                       .presses = state.buttons.left_down_count,
                       .releases = state.buttons.left_release_count,
                       .double_clicks = state.buttons.left_double_count});
    if (const std::int32_t wheel = state.wheel.wheel_delta.exchange(0); wheel != 0) {
        main_ui.context.wheel_delta = wheel_notches(wheel);
        main_ui.wheel_taken += wheel;
        NUVRA_LOG_DEBUG_F(kLogTarget, ({{"total", main_ui.wheel_taken}}), "UI frame took the wheel: {}", wheel);
    }
    // A hidden UI takes no keyboard or gamepad focus (and the renderer draws none of it).
    main_ui.context.flags.focus_targets_accepted = !state.ui.ui_hidden;
}

void end_ui_frame(UiLayer& ui) {
    if (!ui.main_ui || !ui.main_ui->context.fonts) return;
    // The renderer does the text engine's upkeep after each frame it draws; without one it is here.
    if (!ui.renderer) ui.main_ui->context.fonts->trim_shaping_cache(kShapingCacheKeepAge);
}

void take_queued_toasts(UiLayer& ui, native::shell::SharedWindowState& state) {
    ui::toasts::drain_toast_queue(state.toast_queue, ui.toasts);
}

void lock_ui_for_launch(bool source_shown, native::shell::SharedWindowState& state) {
    if (source_shown && launch::take_hide_ui_at_start() && !state.ui.ui_hidden) {
        state.playback.ui_hide_requests.fetch_add(1);
        NUVRA_LOG_INFO(kLogTarget, "UI Lock turned on as the launch asked");
    }
}

void watch_input(UiLayer& ui, const native::shell::SharedWindowState& state) {
    const InputSnapshot now = snapshot_input(state);
    if (const std::string changes = describe_input_changes(ui.seen_input, now); !changes.empty())
        NUVRA_LOG_DEBUG(kLogTarget, "render loop saw input: {}", changes);
    ui.seen_input = now;
}

}  // namespace nuvra::app::render_loop::ui_layer
