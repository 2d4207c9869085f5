// One installed splat scene's state in the render loop: its GPU state and upload, the opening
// search, the camera and lens, the picture last drawn. Private to splat_scene. Render thread.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "app/render_loop/splat_scene/scene_view.h"
#include "video/splat/render/opening.h"

namespace nuvra::app::render_loop::splat_scene {

using Clock = std::chrono::steady_clock;

// What the eyes show now.
struct DisplayedPicture {
    std::array<std::uint32_t, 2> eye_size{};
    StereoCamera camera;
};

// The periodic focus query, answered by the scene's probe thread.
struct FocusQuery {
    std::optional<Clock::time_point> asked_at;
    std::array<float, 3> position{}, direction{};
    std::uint64_t serial = 0;  // of the job posted last; 0 none
};

enum class OpeningStage : std::uint8_t { Pending = 0, Searching = 1, Ready = 2 };

struct SplatFrameState {
    std::shared_ptr<InstalledSplatScene> installed;
    video::splat::render::SplatUpload upload;
    std::shared_ptr<video::splat::render::SplatSceneGpu> gpu;
    OpeningStage opening_stage = OpeningStage::Pending;
    video::splat::render::SceneOpeningPtr opening;
    view::SceneCamera camera;
    float fov_y = kDefaultFovY;
    SceneLens lens;
    FocusQuery focus;
    std::optional<DisplayedPicture> displayed;
    std::optional<Clock::time_point> steered_at;
    Clock::time_point installed_at = Clock::now();
    std::uint32_t frames_uploading = 0;
    bool was_uploaded_at_install = false;
    bool is_built_up = false;
};

}  // namespace nuvra::app::render_loop::splat_scene
