// The picture's colour for the ambient backdrop and the scene cuts of the playing video. Each
// frame, after the stereo re-check and before the depth kicks: while the backdrop follows the
// picture's colour or the picture is drawn from its depth, the picture on screen is sampled from
// memory the CPU holds and a new video picture goes through the scene-cut detector; the sample is
// smoothed into the shared ambient colour word that the output's backdrop reads. A cut trims the
// depth result ring, counts in the shared state and makes an estimate due for the new shot.
// Render thread only.
#pragma once

#include <cstdint>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/depth/depth_loop.h"
#include "app/render_loop/playback/media.h"
#include "app/render_loop/presenter/video_output.h"
#include "detection/scene_cut.h"
#include "native/shell/shared_window_state.h"
#include "video/video_source.h"

namespace nuvra::app::render_loop::depth {

struct PictureColourState {
    detection::SceneCutHistory detector;  // cleared while nothing needs it
    video::FrameRef measured;             // the video picture the detector saw last
    float detector_ms = 0;                // the detector's last call
};

void follow_picture_colour(PictureColourState& colour, DepthLoop& depth, const playback::MediaState& media,
                           const presenter::VideoOutput& video, const control::SettingsInForce& settings,
                           native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::depth
