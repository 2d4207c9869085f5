// The render loop's splat scenes: when the shown source is a Gaussian-splat scene, each frame
// takes the installed scene over (the renderer, the scene's GPU state and its upload a few
// milliseconds at a time), keeps the scene camera in step with the output and with the pointer
// (a drag orbits, the wheel moves closer), runs the search for a better opening view, and draws
// both eyes into the video pipeline's eye textures when the view or the scene changed. Depends on
// presenter, playback, view and video/splat/render. Render thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/presenter.h"
#include "native/shell/shared_window_state.h"
#include "ui/context.h"
#include "video/splat/render/render.h"

namespace nuvra::app::render_loop::splat_scene {

struct SplatFrameState;  // one installed scene's state, in frame_state.h

// A drag of the pointer that began over the picture (not over the UI).
struct PointerDrag {
    bool is_dragging = false;
    std::uint32_t presses_seen = 0, releases_seen = 0;
    Point last{};
};

struct SplatScenes {
    SplatScenes();
    SplatScenes(SplatScenes&&) noexcept;
    SplatScenes& operator=(SplatScenes&&) noexcept;
    ~SplatScenes();

    std::optional<video::splat::render::SplatRenderer> renderer;  // made with the first scene
    std::unique_ptr<SplatFrameState> frame;                        // the shown scene's
    PointerDrag drag;
    bool has_warned = false;  // a failure to draw was logged for this scene
};

// The frame step of the shown splat scene, after the UI pass (whose context says whether the
// pointer and the wheel were the UI's): install, camera, upload, opening search, and the eyes
// drawn when something changed (the frame is then marked as showing a new picture). Without a
// shown scene it lets the previous one go.
void draw_splat_scene_frame(SplatScenes& scenes, playback::Playback& playback, presenter::Presenter& presenter,
                            presenter::FrameFacts& frame, const control::SettingsInForce& settings,
                            native::shell::SharedWindowState& state, const ui::UiContext* ui);

// Everything made on the device, before the device goes.
void drop_splat_scenes(SplatScenes& scenes);

}  // namespace nuvra::app::render_loop::splat_scene
