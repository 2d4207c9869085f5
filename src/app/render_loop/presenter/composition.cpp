// The frame composition and its presentation to the window: whether the frame is drawn at all,
// the window surface's acquisition rules, the composition, submission and presentation under the
// queue gate, and the stage times of the frame timing block.
#include "app/render_loop/presenter/composition.h"

#include <chrono>
#include <utility>

#include "app/render_loop/presenter/presenter.h"
#include "native/display/handover.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
using Stage = native::shell::FrameTimingBlock::Stage;
using settings::OutputMode;

float ms_since(Clock::time_point start) {
    return std::chrono::duration<float, std::milli>(Clock::now() - start).count();
}

void store_stage(native::shell::FrameTimingBlock* timing, Stage stage, float ms) {
    if (timing) timing->store(stage, std::max(ms, 0.0f));
}

// The busy pointer: its condition, its start instant and what the frame draws of it.
void update_busy_pointer(CompositionState& c, const FrameFacts& frame, native::shell::RenderFactsBlock& render) {
    if (render.busy_end.exchange(false)) c.busy_since.reset();
    const bool busy = frame.busy_requested || render.busy;
    if (!busy) c.busy_since.reset();
    else if (!c.busy_since) c.busy_since = Clock::now();
    const auto since = c.busy_since ? std::optional(Clock::now() - *c.busy_since) : std::nullopt;
    const BusyPointerFrame pointer = busy_pointer_frame(since);
    c.busy_drawn = pointer.running && frame.ui_layer;
    if (c.busy_drawn) {
        c.drawn_sweep = pointer.sweep;
        c.drawn_turn = pointer.turn;
    }
}

SkipInputs skip_inputs(const Presenter& presenter, const FrameFacts& frame, const native::shell::SharedWindowState& state) {
    const CompositionState& composition = presenter.composition;
    return {.glasses_free_session = false,
            .source_in_motion = frame.source_in_motion,
            .video_playing = frame.video_playing,
            .pipeline_applies_depth = false,
            .frame_active = frame.activity.frame_active,
            .fully_idle = frame.activity.fully_idle,
            .redraw_owed = frame.redraw_owed,
            .ui_layer = frame.ui_layer,
            .view_sum = state.pointer_scale.load() + state.wheel.lkey_value.load(),
            .busy_drawn = composition.busy_drawn,
            .sweep = composition.drawn_sweep,
            .turn = composition.drawn_turn,
            .picture_work_pending = presenter.veil.active()};
}

void skip_frame(Presenter& presenter, FrameFacts& frame) {
    const GpuSetup& gpu = *presenter.gpu;
    if (gpu.queue.has_pending_writes()) {
        gpu.queue.flush();
        NUVRA_LOG_DEBUG(kLogTarget, "render loop: a skipped frame flushed queue writes");
    }
    const auto sleep = skipped_frame_sleep(frame.video_playing, presenter.pacer.frame_cap().value_or(60.0f));
    presenter.timer->sleep(0, static_cast<std::uint32_t>(sleep.count()));
    frame.redraw_owed = false;
}

void remember_drawn(CompositionState& composition, FrameFacts& frame, const SkipInputs& drawn) {
    composition.last_drawn = DrawnSnapshot{.fully_idle = drawn.fully_idle,
                                                .ui_layer = drawn.ui_layer,
                                                .view_sum = drawn.view_sum,
                                                .busy_drawn = drawn.busy_drawn,
                                                .sweep = drawn.sweep,
                                                .turn = drawn.turn};
    frame.redraw_owed = false;
}

AcquireStatus status_of(gpu::SurfaceStatus status) {
    switch (status) {
        case gpu::SurfaceStatus::Ok: return AcquireStatus::Success;
        case gpu::SurfaceStatus::Suboptimal: return AcquireStatus::Suboptimal;
        case gpu::SurfaceStatus::Outdated: return AcquireStatus::Outdated;
        case gpu::SurfaceStatus::Timeout: return AcquireStatus::Timeout;
        case gpu::SurfaceStatus::Lost: return AcquireStatus::Lost;
    }
    return AcquireStatus::Lost;
}

// The surface's answer to an acquisition, timed into the frame timing block; a minimised window
// is not asked.
AcquireStatus acquire_timed(Presenter& presenter, gpu::SurfaceFrame& frame, native::shell::SharedWindowState& state) {
    if (state.window.client_size_zero) return AcquireStatus::Occluded;
    SurfaceState& surface = presenter.surface;
    const auto start = Clock::now();
    frame = presenter.gpu->surface.acquire();
    const float ms = ms_since(start);
    surface.acquire = next_acquire_stats(surface.acquire, ms);
    auto& timing = state.render.timing;
    timing.acquire_mean_ms = surface.acquire.mean_ms;
    timing.acquire_spread_ms = surface.acquire.spread_ms;
    timing.acquire_samples = surface.acquire.samples;
    timing.store(Stage::Acquire, ms);
    return status_of(frame.status);
}

// Takes the swap-chain picture under the acquisition rules; none when the frame draws nothing.
std::optional<gpu::SurfaceFrame> acquire_picture(Presenter& presenter, FrameFacts& facts,
                                                 native::shell::SharedWindowState& state) {
    SurfaceState& surface = presenter.surface;
    if (surface.reconfigure_pending) reconfigure_surface(presenter, facts, state, surface.configured);
    gpu::SurfaceFrame frame;
    const AcquireStatus status = acquire_timed(presenter, frame, state);
    const AcquireDecision decision = decide_acquisition(status, surface.surface_hidden);
    if (decision.log_visible_again) NUVRA_LOG_DEBUG(kLogTarget, "surface visible again");
    if (decision.log_hidden) NUVRA_LOG_DEBUG(kLogTarget, "surface hidden: drawing waits until the window shows");
    switch (decision.action) {
        case AcquireAction::Draw: return frame;
        case AcquireAction::ReconfigureAndSkip:
            frame = {};  // given back unpresented
            if (!reconfigure_surface(presenter, facts, state, surface.configured)) surface.reconfigure_pending = true;
            return std::nullopt;
        case AcquireAction::WarnAndSkip:
            NUVRA_LOG_WARN(kLogTarget, "surface status: {}", acquire_status_name(status));
            return std::nullopt;
        case AcquireAction::HiddenSleep:
            presenter.timer->sleep(0, static_cast<std::uint32_t>(presenter.pacer.period().count()));
            return std::nullopt;
    }
    return std::nullopt;
}

void note_first_frame(CompositionState& composition, native::shell::Win32Shell& shell) {
    if (std::exchange(composition.first_presented, true)) return;
    shell.mark_gpu_answered();
    NUVRA_LOG_INFO(kLogTarget, "render loop: first frame presented");
}

// Submits the frame's commands and presents the picture, with their stage times.
void submit_and_present(Presenter& presenter, FrameFacts& facts, gpu::CommandBuffer commands, gpu::SurfaceFrame frame,
                        native::shell::SharedWindowState& state) {
    GpuSetup& gpu = *presenter.gpu;
    auto& timing = state.render.timing;
    const auto submit_start = Clock::now();
    gpu.queue.submit(std::move(commands));
    gpu.stage_timer.request_readback(gpu.queue.queue());
    facts.submitted = true;
    timing.store(Stage::Submit, ms_since(submit_start));
    const auto present_start = Clock::now();
    const gpu::SurfaceStatus presented = gpu.queue.present(gpu.surface, std::move(frame));
    timing.store(Stage::Present, ms_since(present_start));
    presenter.composition.last_present = Clock::now();
    state.window.resize_presented = presenter.surface.resize_requests_seen;
    if (presented == gpu::SurfaceStatus::Outdated || presented == gpu::SurfaceStatus::Lost ||
        presented == gpu::SurfaceStatus::Suboptimal)
        presenter.surface.reconfigure_pending = true;
    presenter.intervals.record(*presenter.composition.last_present, true, std::nullopt);
}

// The window path: acquire, compose with the encoder "frame", submit, present.
void present_to_window(Presenter& presenter, FrameFacts& facts, native::shell::Win32Shell& shell,
                       native::shell::SharedWindowState& state, UiDraw ui) {
    std::optional<gpu::SurfaceFrame> frame = acquire_picture(presenter, facts, state);
    if (!frame) return;
    GpuSetup& gpu = *presenter.gpu;
    // Earlier frames' pass times that the card has finished, then this frame's slot (none free:
    // this frame runs untimed). Never waits.
    gpu.stage_timer.collect(gpu.queue.queue());
    gpu.stage_timer.begin_frame();
    auto& timing = state.render.timing;
    timing.store(Stage::WaitBeforeCompose, std::max(ms_since(presenter.pacer.frame_start()), 0.0f));
    auto encoder = gpu.device.create_command_encoder({.label = "frame"});
    if (!encoder) return;
    ComposeContext context = window_compose_context(presenter, facts, ui, &timing);
    if (auto composed = compose_frame(context, *encoder, frame->texture, frame->view, "clear-pass"); !composed) {
        NUVRA_LOG_WARN(kLogTarget, "frame not composed: {}", composed.error().text());
        return;
    }
    presenter.own_phases.reached_gpu = true;
    gpu.stage_timer.resolve(*encoder);
    auto commands = encoder->finish();
    if (!commands) return;
    submit_and_present(presenter, facts, std::move(*commands), std::move(*frame), state);
    note_first_frame(presenter.composition, shell);
    // What start-up is measured to: the opened source's own picture on screen, not the splash.
    if (presenter.video.pipeline && std::exchange(presenter.video.first_picture_due, false)) {
        NUVRA_LOG_INFO(kLogTarget, "render loop: first source picture presented");
        presenter.video.first_picture_presented = std::chrono::steady_clock::now();
    }
}

}  // namespace

OutputMode active_output_mode(const native::shell::SharedWindowState& state) {
    const auto& output = state.output;
    const OutputMode asked = output.fullscreen ? output.fullscreen_output_mode.load() : output.output_mode.load();
    return shown_output_mode(asked, output.output_mode, output.fullscreen, output.output_fallback, output.frame_packing_refused);
}

ComposeContext window_compose_context(Presenter& presenter, const FrameFacts& frame, UiDraw ui,
                                      native::shell::FrameTimingBlock* timing) {
    GpuSetup& gpu = *presenter.gpu;
    return {.device = gpu.device,
            .queue = gpu.queue,
            .video = &presenter.video,
            .picture = presenter.shown_picture ? &*presenter.shown_picture : nullptr,
            .veil = &presenter.veil,
            .ui = presenter.ui_gpu ? &*presenter.ui_gpu : nullptr,
            .ui_renderer = ui.renderer,
            .ui_context = ui.context,
            .canvases_emptied = frame.canvases_emptied,
            .seconds_since_start = std::chrono::duration<float>(Clock::now() - presenter.loop_start).count(),
            .logo = frame.start_logo,
            .logo_texture = ui.logo,
            .timing = timing,
            .pass_timer = gpu.stage_timer.pass_timer()};
}

namespace {

// The video pipeline's output once the pipeline exists; until then an attached RGBA picture, over
// black. The veil goes over either.
Result<void> compose_picture(ComposeContext& context, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                             const gpu::TextureView& target_view, std::string_view clear_label) {
    if (!context.video || !record_video_frame(*context.video, encoder, target_view, context.pass_timer)) {
        const gpu::RenderPassColorAttachment black[] = {{.view = &target_view, .clear_value = {0, 0, 0, 1}}};
        encoder.begin_render_pass({.label = clear_label, .color_attachments = black}).end();
        if (context.picture)
            if (auto drawn = context.picture->draw(context.device, encoder, target_view, target.desc().format); !drawn)
                return drawn;
    }
    if (context.veil && context.veil->active())
        if (auto veiled = context.veil->advance_cover_dissolve(context.device, encoder, &target, target, target_view, Clock::now());
            !veiled)
            NUVRA_LOG_WARN(kLogTarget, "cover dissolve skipped: {}", veiled.error().text());
    return {};
}

// The UI drawn into its emptied canvases and laid over the target; the canvases are laid over
// also when the UI drew nothing but they hold the logo.
Result<void> draw_ui_over(ComposeContext& context, UiCanvasPair& canvases, gpu::CommandEncoder& encoder,
                          const gpu::Texture& target, const gpu::TextureView& target_view, bool holds_logo) {
    bool drawn_ui = false;
    if (context.ui_renderer && context.ui_context) {
        auto drawn = ui::ui_frame_draw(*context.ui_renderer, {.device = context.device,
                                                              .queue = context.queue,
                                                              .encoder = encoder,
                                                              .ctx = *context.ui_context,
                                                              .now = Clock::now(),
                                                              .left = &canvases.mip0(0),
                                                              .right = &canvases.mip0(1),
                                                              .blur = context.ui->backdrop ? &*context.ui->backdrop : nullptr,
                                                              .backdrop_source = &target,
                                                              .width = target.desc().size.width,
                                                              .height = target.desc().size.height,
                                                              .is_backdrop_wanted = context.ui->backdrop.has_value()});
        if (!drawn) return std::unexpected(drawn.error());
        drawn_ui = *drawn;
    }
    if (drawn_ui || holds_logo) return composite_ui(*context.ui, context.device, context.queue, encoder, target_view);
    return {};
}

// The glow of the start screen's logo pulses on a four-second cycle; the logo is drawn resting at
// a point of the cycle where the pulse is 0, so that an idle start screen needs no frames.
constexpr float kRestingLogoSeconds = 3.0f;

// The start screen's logo into both eyes' canvases where the UI pass placed it; false when it is
// not shown (faded out, or no window size yet).
bool draw_start_logo(ComposeContext& context, gpu::CommandEncoder& encoder) {
    UiGpuResources& ui = *context.ui;
    UiCanvasPair& canvases = ui.canvases;
    LogoPlacement placement = start_screen_logo(canvases.width(), canvases.height(), 1.0f, kRestingLogoSeconds);
    placement.x = context.logo.top;
    placement.y = context.logo.scale;
    placement.opacity_1 = context.logo.fade;
    placement.opacity_2 = context.logo.content_fade;
    if (!write_logo_uniforms(ui.logo, context.queue, placement)) return false;
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &ui.logo.uniforms},
                                           {.binding = 1, .view = &context.logo_texture->view},
                                           {.binding = 2, .sampler = &context.logo_texture->sampler}};
    auto group = context.device.create_bind_group({.label = "ui-logo-bg", .layout = &ui.logo.layout, .entries = entries});
    if (!group) return false;
    for (int eye = 0; eye < 2; ++eye) {
        const gpu::RenderPassColorAttachment target[] = {{.view = &canvases.mip0(eye), .load_op = gpu::LoadOp::Load}};
        gpu::RenderPass pass = encoder.begin_render_pass({.label = "ui-logo-pass", .color_attachments = target});
        pass.set_pipeline(ui.logo.pipeline);
        pass.set_bind_group(0, *group);
        pass.draw(3);
        pass.end();
    }
    return true;
}

// The per-eye UI canvases emptied (at the UI's size) with the logo's uniforms written, then the UI.
Result<void> compose_ui(ComposeContext& context, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                        const gpu::TextureView& target_view) {
    if (!context.canvases_emptied || !context.ui) return {};
    UiCanvasPair& canvases = context.ui->canvases;
    if (context.ui_context) {
        const ui::UiContext& ctx = *context.ui_context;
        if (auto kept = canvases.ensure(context.device, canvases.format(), ctx.surface_width, ctx.surface_height); !kept)
            return kept;
    }
    canvases.clear(encoder);
    const bool holds_logo = context.logo_texture && draw_start_logo(context, encoder);
    return draw_ui_over(context, canvases, encoder, target, target_view, holds_logo);
}

}  // namespace

Result<void> compose_frame(ComposeContext& context, gpu::CommandEncoder& encoder, const gpu::Texture& target,
                           const gpu::TextureView& target_view, std::string_view clear_label) {
    const auto picture_start = Clock::now();
    if (auto composed = compose_picture(context, encoder, target, target_view, clear_label); !composed) return composed;
    store_stage(context.timing, Stage::Picture, ms_since(picture_start));
    const auto ui_start = Clock::now();
    if (auto composed = compose_ui(context, encoder, target, target_view); !composed) return composed;
    store_stage(context.timing, Stage::Ui, ms_since(ui_start));
    return {};
}

void compose_and_present(Presenter& presenter, FrameFacts& frame, native::shell::Win32Shell& shell,
                         native::shell::SharedWindowState& state, UiDraw ui) {
    update_busy_pointer(presenter.composition, frame, state.render);
    const SkipInputs now = skip_inputs(presenter, frame, state);
    if (may_skip_frame(now, presenter.composition.last_drawn)) {
        skip_frame(presenter, frame);
        return;
    }
    remember_drawn(presenter.composition, frame, now);
    const OutputMode mode = active_output_mode(state);
    if (mode == OutputMode::LeiaSr || mode == OutputMode::None) {
        // Another presenter shows the picture (or nothing is to be shown): the window stays black.
        GpuSetup& gpu = *presenter.gpu;
        native::display::clear_leia_boundary(gpu.surface, gpu.device, gpu.queue);
        return;
    }
    present_to_window(presenter, frame, shell, state, ui);
}

}  // namespace nuvra::app::render_loop::presenter
