// What the user's view controls ask of the video pipeline, worked out from plain values: the
// settings step's depth settings (3D strength, the depth shape, the convergence as a shift between
// the eyes), the eye order, the picture's quarter turns, the eye a flat view shows of a packed
// picture, and the flat view's zoom and pan; beside them the framing facts the zoom commands read
// and the zoom and pan kept within them. Pure functions; render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/render_loop/view/framing.h"
#include "app/render_loop/view/stereo_format.h"
#include "app/render_loop/view/stereo_params.h"
#include "settings/view_mode.h"
#include "video/pipeline/types.h"

namespace nuvra::app::render_loop::frame_view {

// What of the shown source the view reads.
struct ShownPicture {
    settings::ViewMode mode = settings::ViewMode::TwoD;  // how the pipeline takes its views
    std::uint8_t projection = 0;
    bool packed_source = false;           // the source stores two views in one frame
    std::optional<bool> swap_override;    // the file's own eye swap (its per-file choice)
    std::optional<std::array<float, 4>> crop;  // the black-bar crop, normalised x, y, w, h
};

// The controls as the shared state and the settings hold them this frame.
struct ViewControls {
    view::StereoInputs stereo;
    float depth_shape = 0.65f;            // the depth gamma beside the strength
    float picture_turn_degrees = 0;       // the R key's turn of a flat picture
    bool fullscreen = false;
    bool swap_fullscreen = false, swap_windowed = false;  // the display's eye swap per window state
};

// Everything the pipeline's view setters take.
struct PipelineView {
    video::pipeline::DepthSettings depth;
    video::pipeline::EyeFlags eyes;
    std::uint8_t quarter_turns = 0;
    std::uint8_t mono_eye = 2;
    std::uint8_t projection = 0;
    std::array<float, 4> crop{0, 0, 1, 1};
    float zoom = 1;
    std::array<float, 2> pan{};
    bool operator==(const PipelineView&) const = default;
};

// A turn in degrees as whole quarter turns clockwise, 0 to 3 (-90 is 3).
std::uint8_t quarter_turns_of(float degrees);

// The eye order of the shown picture: the display's swap of the current window state on top of
// the file's own choice.
view::EyeOrder eye_order_of(const ShownPicture& picture, const ViewControls& controls);

// The convergence as a sideways shift between the eyes, in eye widths. A packed picture's two
// views are shifted plainly by the user's convergence (with its offset), held at the same size on
// screen while zoomed in; eyes made from depth take the stereo block's convergence.
float convergence_shift(const ShownPicture& picture, const view::StereoInputs& stereo, const view::StereoRenderParams& params);

PipelineView pipeline_view(const ShownPicture& picture, const ViewControls& controls);

// The framing facts the zoom and pan commands read (`FlatView`'s fit, span and one-to-one zoom).
struct FlatViewFacts {
    float fit_width = 1, fit_height = 1, fit_x = 0, fit_y = 0;
    float span_start_x = 0, pan_span_x = 1;
    float one_to_one_zoom = 1;  // the zoom at which one picture pixel covers one output pixel
    bool operator==(const FlatViewFacts&) const = default;
};
FlatViewFacts flat_view_facts(const view::FramingInputs& in);

// The zoom kept within 1 and max(2 x one-to-one, 10), the pan within what keeps the picture on
// screen (none at zoom 1).
struct ZoomPan {
    float zoom = 1, pan_x = 0, pan_y = 0;
    bool operator==(const ZoomPan&) const = default;
};
ZoomPan clamp_zoom_pan(ZoomPan view, const FlatViewFacts& facts);

}  // namespace nuvra::app::render_loop::frame_view
