// The frame step of a shown splat scene: install, camera, upload, opening search, drawing.
#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "app/render_loop/presenter/composition.h"
#include "app/render_loop/splat_scene/frame_state.h"
#include "app/render_loop/splat_scene/splat_scene.h"
#include "gpu/error_scope.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::splat_scene {
namespace {

constexpr const char* kLoopTarget = "nuvra::app::render_loop";
constexpr const char* kSplatTarget = "nuvra::splat";
constexpr auto kOpeningBudget = std::chrono::milliseconds(12);
constexpr auto kFocusInterval = std::chrono::milliseconds(100);

namespace render = video::splat::render;
using video::splat::ScreenFilter;

// The scene's filter as the renderer codes it: antialiased 1, antialiased with mip dilation 2,
// classic 0; a scene that says nothing is drawn antialiased.
std::uint8_t filter_code(ScreenFilter filter) {
    switch (filter) {
        case ScreenFilter::AntialiasedReference: return 1;
        case ScreenFilter::AntialiasedMip: return 2;
        case ScreenFilter::Classic: return 0;
        case ScreenFilter::Unset: break;
    }
    return 1;
}

std::string_view output_name(settings::OutputMode mode) {
    static constexpr std::string_view kNames[] = {"Sbs",   "Tb",        "Anaglyph", "Interleaved", "MonoLeft", "MonoRight",
                                                  "LeiaSr", "SbsFull",  "None",     "FramePacked", "Katanga",  "TbFull"};
    const auto index = static_cast<std::size_t>(mode);
    return index < std::size(kNames) ? kNames[index] : "None";
}

load_file::OpenedSplatScene* shown_scene(playback::Playback& playback) {
    if (!playback.media.current) return nullptr;
    return std::get_if<load_file::OpenedSplatScene>(&playback.media.current->media.source);
}

bool same_camera(const StereoCamera& a, const StereoCamera& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

render::SplatUpload upload_of(InstalledSplatScene& scene) {
    render::SplatUpload upload;
    upload.records = std::make_shared<const std::vector<video::splat::chunks::GpuSplat>>(std::move(scene.records));
    if (!scene.harmonic_halves.empty())
        upload.harmonics = std::make_shared<const std::vector<std::uint16_t>>(std::move(scene.harmonic_halves));
    if (scene.spatial) upload.block_boxes = scene.spatial->block_boxes;
    upload.draw_count = scene.primitive_count;
    upload.harmonics_degree = scene.degree_packed;
    upload.filter_mode = filter_code(scene.screen_filter);
    upload.filter_value = scene.min_radius;
    return upload;
}

// The renderer (once) and the scene's GPU state with its first upload step.
std::unique_ptr<SplatFrameState> install(SplatScenes& scenes, presenter::GpuSetup& gpu, std::shared_ptr<InstalledSplatScene> scene,
                                         std::array<std::uint32_t, 2> eye, settings::OutputMode mode) {
    auto state = std::make_unique<SplatFrameState>();
    state->installed = std::move(scene);
    NUVRA_LOG_INFO(kLoopTarget, "splat: {} gaussians -> {}x{} per eye, output {}", state->installed->primitive_count, eye[0], eye[1],
                   output_name(mode));
    if (!scenes.renderer) {
        auto made = gpu::build_in_error_scope(gpu.device, "splat renderer",
                                              [&] { return render::create_splat_renderer(gpu.device, gpu::Format::Rgba16Float); });
        if (!made || !*made) {
            NUVRA_LOG_ERROR(kLoopTarget, "splat: the renderer could not be made: {}",
                            made ? made->error().text() : made.error().text());
            return nullptr;
        }
        scenes.renderer = std::move(**made);
    }
    state->upload = upload_of(*state->installed);
    auto made = gpu::build_in_error_scope(gpu.device, "splat scene", [&] {
        return render::create_splat_scene_gpu(gpu.device, gpu.queue, *scenes.renderer, state->upload);
    });
    if (!made || !*made) {
        NUVRA_LOG_ERROR(kLoopTarget, "splat: the scene could not be put on the card: {}",
                        made ? made->error().text() : made.error().text());
        return nullptr;
    }
    state->gpu = std::move(**made);
    render::upload_splat_rows(*state->gpu, gpu.queue, state->upload);
    state->was_uploaded_at_install = state->gpu->is_uploaded();
    const float aspect = static_cast<float>(eye[0]) / static_cast<float>(std::max(eye[1], 1u));
    state->fov_y = scene_fov_y(*state->installed, aspect);
    state->camera = framed_scene_camera(*state->installed, state->fov_y, aspect);
    if (state->installed->cloud && state->installed->cloud->view) {
        place_at_saved_view(state->camera, *state->installed, *state->installed->cloud->view);
        state->opening_stage = OpeningStage::Ready;  // the file says where to stand
    }
    state->lens.default_focus = state->camera.distance;
    const InstalledSplatScene& m = *state->installed;
    NUVRA_LOG_DEBUG(kSplatTarget, "scene measures: centre ({}, {}, {}), box ({}, {}, {}) to ({}, {}, {}), radii {} and {}, up ({}, {}, {}); framed at distance {}",
                    m.centre[0], m.centre[1], m.centre[2], m.box_min[0], m.box_min[1], m.box_min[2], m.box_max[0], m.box_max[1],
                    m.box_max[2], m.median_radius, m.outer_radius, m.up[0], m.up[1], m.up[2], state->camera.distance);
    return state;
}

// ---- Pointer and wheel ----

struct PointerInput {
    float dx = 0, dy = 0;
    float notches = 0;
};

// A drag that began over the picture orbits; the wheel the UI did not take moves closer.
PointerInput take_pointer_input(PointerDrag& drag, const native::shell::SharedWindowState& state, const ui::UiContext* ui) {
    PointerInput input;
    const bool over_ui = ui && ui->flags.pointer_over_ui[0];
    const std::uint32_t presses = state.buttons.left_down_count, releases = state.buttons.left_up_count;
    const Point at = state.pointer.pointer_pos;
    if (presses != drag.presses_seen) {
        drag.presses_seen = presses;
        drag.is_dragging = !over_ui && !(ui && ui->flags.press_handled);
        drag.last = state.buttons.left_press_pos;
    }
    if (releases != drag.releases_seen) {
        drag.releases_seen = releases;
        if (drag.is_dragging) {
            input.dx = static_cast<float>(state.buttons.left_release_pos.load().x - drag.last.x);
            input.dy = static_cast<float>(state.buttons.left_release_pos.load().y - drag.last.y);
        }
        drag.is_dragging = false;
    } else if (drag.is_dragging) {
        input.dx = static_cast<float>(at.x - drag.last.x);
        input.dy = static_cast<float>(at.y - drag.last.y);
        drag.last = at;
    }
    if (ui && !ui->flags.wheel_consumed && !over_ui) input.notches = ui->wheel_delta;
    return input;
}

// ---- The camera of this frame ----

void steer(SplatFrameState& s, const PointerInput& input) {
    std::optional<view::SceneCamera> camera = s.camera;
    if (input.dx != 0 || input.dy != 0) view::orbit_scene_camera(camera, input.dx, input.dy);
    s.camera = *camera;
    if (input.notches != 0) dolly_scene_camera(s.camera, input.notches);
}

// The focus of the view's centre, asked of the scene's probe thread at most every 100 ms while
// the camera moves, and its answer taken when it came.
std::optional<float> follow_focus(SplatFrameState& s, const StereoCamera& camera, std::array<std::uint32_t, 2> eye) {
    if (!s.installed->probe) return std::nullopt;
    auto& slot = s.installed->probe->slot();
    std::optional<float> hit;
    const video::splat::probe::ProbeResult result = slot.result();
    if (s.focus.serial != 0 && result.job_serial == s.focus.serial && result.kind == video::splat::probe::ProbeResult::Kind::Hit)
        hit = result.distance;
    const auto now = Clock::now();
    const bool moved = s.focus.position != camera.position || s.focus.direction != camera.forward;
    const bool due = !s.focus.asked_at || now - *s.focus.asked_at >= kFocusInterval;
    if (due && (moved || !s.lens.held_target)) {
        s.focus = {now, camera.position, camera.forward, 0};
        s.focus.serial = slot.post({.camera = camera,
                                    .center = {eye[0] * 0.5f, eye[1] * 0.5f},
                                    .view_size = {static_cast<float>(eye[0]), static_cast<float>(eye[1])},
                                    .radius = 0.02f * static_cast<float>(eye[1]),
                                    .eye = video::splat::kCentreEye});
    }
    return hit;
}

StereoCamera frame_camera(SplatFrameState& s, const native::shell::SharedWindowState& state, std::array<std::uint32_t, 2> eye,
                          float dt) {
    const float aspect = static_cast<float>(eye[0]) / static_cast<float>(std::max(eye[1], 1u));
    s.fov_y = scene_fov_y(*s.installed, aspect);
    const SceneStereo stereo{.depth_strength = state.stereo.depth_strength.load(),
                             .scene_depth_scale = state.stereo.scene_depth_selected ? state.stereo.scene_depth_scale.load() : 1.0f,
                             .eye_shift_px = state.stereo.eye_shift_x.load()};
    StereoCamera camera = stereo_camera_of(s.camera, *s.installed, s.fov_y, aspect, stereo, eye[0]);
    const std::optional<float> hit = follow_focus(s, camera, eye);
    update_scene_lens(s.lens, 0.0f, hit, dt);
    camera.focus_distance = s.lens.focus_distance;
    camera.aperture = s.lens.aperture;
    camera.lens = s.lens.lens_character;
    return camera;
}

// ---- Upload and opening ----

// One upload step; logs once how long a scene that did not fit the install took to build up.
bool advance_upload(SplatFrameState& s, const gpu::queue_gate::GatedQueue& queue) {
    const bool advanced = render::upload_splat_rows(*s.gpu, queue, s.upload);
    if (advanced) ++s.frames_uploading;
    if (s.gpu->is_uploaded() && !s.is_built_up) {
        s.is_built_up = true;
        if (!s.was_uploaded_at_install)
            NUVRA_LOG_DEBUG(kSplatTarget, "scene built up on screen in {:.3f} s over {} frame(s)",
                            std::chrono::duration<double>(Clock::now() - s.installed_at).count(), s.frames_uploading);
        s.upload.records.reset();
        s.upload.harmonics.reset();
    }
    return advanced;
}

void start_opening(SplatFrameState& s, presenter::GpuSetup& gpu, const StereoCamera& camera) {
    render::CandidateView framed{.camera = camera, .target_distance = s.camera.distance};
    auto made = gpu::build_in_error_scope(gpu.device, "splat opening", [&] {
        return render::create_scene_opening(gpu.device, opening_candidates(*s.installed, camera), framed,
                                            std::max(s.installed->outer_radius, s.installed->median_radius), camera.aspect);
    });
    if (!made || !*made) {
        NUVRA_LOG_WARN(kSplatTarget, "splat: no opening search: {}", made ? made->error().text() : made.error().text());
        s.opening_stage = OpeningStage::Ready;
        return;
    }
    s.opening = std::move(**made);
    s.opening_stage = OpeningStage::Searching;
}

// One step of the search; a chosen view moves the camera (then true).
bool run_opening(SplatFrameState& s, render::SplatRenderer& renderer, presenter::GpuSetup& gpu) {
    render::OpeningResult result;
    auto ran = gpu::build_in_error_scope(gpu.device, "splat opening", [&] {
        result = render::run_scene_opening(*s.opening, renderer, gpu.queue, gpu.device, *s.gpu, Clock::now() + kOpeningBudget);
    });
    if (!ran) {
        NUVRA_LOG_WARN(kSplatTarget, "splat: the opening search stopped: {}", ran.error().text());
        result.kind = render::kNoView;
    }
    if (result.kind == render::kStillSearching) return false;
    s.opening.reset();
    s.opening_stage = OpeningStage::Ready;
    if (result.kind == render::kNoView) return false;
    const float measure = std::max(s.installed->outer_radius, s.installed->median_radius);
    float distance = result.view.target_distance;
    distance = std::isfinite(distance) && distance > 0 ? std::max(distance, 0.05f * measure) : s.camera.distance;
    place_scene_camera(s.camera, result.view.camera, distance);
    s.lens.default_focus = distance;
    s.lens.held_target.reset();
    return true;
}

// ---- Drawing ----

Result<void> draw_eyes(SplatScenes& scenes, SplatFrameState& s, presenter::GpuSetup& gpu, video::pipeline::VideoPipeline& pipeline,
                       const StereoCamera& camera, std::array<std::uint32_t, 2> eye, gpu::GpuPassTimer* timer) {
    auto drawn = gpu::build_in_error_scope(gpu.device, "splat frame", [&]() -> Result<void> {
        auto encoder = gpu.device.create_command_encoder({.label = "splat-frame"});
        if (!encoder) return std::unexpected(encoder.error());
        render::SplatTargets targets;
        for (int e = 0; e < 2; ++e) targets.eyes[e] = {.view = &pipeline.eye_view(e), .width = eye[0], .height = eye[1]};
        const render::SplatFrameSetup setup = render::prepare_splat_frame(*scenes.renderer, gpu.queue, *encoder, *s.gpu, camera, targets, timer);
        if (auto passes = render::encode_splat_lens_passes(*scenes.renderer, gpu.device, *encoder, *s.gpu, targets, setup, timer); !passes)
            return passes;
        auto commands = encoder->finish();
        if (!commands) return std::unexpected(commands.error());
        gpu.queue.submit(std::move(*commands));
        return {};
    });
    if (!drawn) return std::unexpected(drawn.error().to_error());
    return *drawn;
}

float frame_seconds(SplatFrameState& s) {
    const auto now = Clock::now();
    const float dt = s.steered_at ? std::min(std::chrono::duration<float>(now - *s.steered_at).count(), 0.1f) : 0.0f;
    s.steered_at = now;
    return dt;
}

}  // namespace

SplatScenes::SplatScenes() = default;
SplatScenes::SplatScenes(SplatScenes&&) noexcept = default;
SplatScenes& SplatScenes::operator=(SplatScenes&&) noexcept = default;
SplatScenes::~SplatScenes() = default;

void drop_splat_scenes(SplatScenes& scenes) {
    scenes.frame.reset();
    scenes.renderer.reset();
}

void draw_splat_scene_frame(SplatScenes& scenes, playback::Playback& playback, presenter::Presenter& presenter,
                            presenter::FrameFacts& frame, const control::SettingsInForce&,
                            native::shell::SharedWindowState& state, const ui::UiContext* ui) {
    load_file::OpenedSplatScene* shown = shown_scene(playback);
    if (!shown || !shown->scene || !presenter.gpu || !presenter.video.pipeline) {
        scenes.frame.reset();
        return;
    }
    presenter::GpuSetup& gpu = *presenter.gpu;
    video::pipeline::VideoPipeline& pipeline = *presenter.video.pipeline;
    const settings::OutputMode mode = presenter::active_output_mode(state);
    const presenter::Size2 surface = presenter.surface.configured;
    const std::array<std::uint32_t, 2> eye = output_eye_size(mode, surface.width, surface.height);

    if (!scenes.frame || scenes.frame->installed != shown->scene) {
        scenes.frame = install(scenes, gpu, shown->scene, eye, mode);
        scenes.has_warned = false;
        if (!scenes.frame) {
            shown->scene.reset();  // not tried again
            return;
        }
    }
    SplatFrameState& s = *scenes.frame;
    if (auto eyes = pipeline.take_eyes_from_outside({eye[0], eye[1]}); !eyes) {
        if (!scenes.has_warned) NUVRA_LOG_WARN(kLoopTarget, "splat: no eyes to draw into: {}", eyes.error().text());
        scenes.has_warned = true;
        return;
    }

    steer(s, take_pointer_input(scenes.drag, state, ui));
    const bool advanced = advance_upload(s, gpu.queue);
    StereoCamera shown_camera = frame_camera(s, state, eye, frame_seconds(s));
    if (s.opening_stage == OpeningStage::Pending && s.gpu->is_uploaded()) start_opening(s, gpu, shown_camera);
    if (s.opening_stage == OpeningStage::Searching && run_opening(s, *scenes.renderer, gpu))
        shown_camera = frame_camera(s, state, eye, 0.0f);

    const bool is_same = s.displayed && s.displayed->eye_size == eye && same_camera(s.displayed->camera, shown_camera);
    if (is_same && !advanced) return;
    if (auto drawn = draw_eyes(scenes, s, gpu, pipeline, shown_camera, eye, nullptr); !drawn) {
        if (!scenes.has_warned) NUVRA_LOG_WARN(kLoopTarget, "splat: the scene was not drawn: {}", drawn.error().text());
        scenes.has_warned = true;
        return;
    }
    s.displayed = DisplayedPicture{eye, shown_camera};
    presenter.video.frame_due = true;
    frame.picture_changed = true;
}

}  // namespace nuvra::app::render_loop::splat_scene
