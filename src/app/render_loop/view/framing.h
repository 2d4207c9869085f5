// Where the picture sits in the output: the picture rectangle inside the part of an output eye
// that belongs to the picture (a splat scene framed to a fixed picture format, a flat picture
// letterboxed or pillarboxed with its zoom limit, an output with a fixed eye aspect), and the
// horizontal band that open side panels leave to the picture. Pure functions of the video
// pipeline's view state as `FramingInputs` gives it; render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/output_mode.h"
#include "settings/view_mode.h"

namespace nuvra::app::render_loop::view {

// The picture rectangle as fractions of the output eye area (y downwards). A caller owning a
// rectangle R applies it as x = R.x + R.w * x, w = R.w * width, and likewise vertically.
struct ViewFraming {
    float width = 1, height = 1, x = 0, y = 0;
    bool operator==(const ViewFraming&) const = default;
};

using settings::OutputMode;

// The video pipeline's view state that the framing reads.
struct FramingInputs {
    float band_left = 0, band_width = 1;  // the eye's horizontal band that belongs to the picture
    std::int64_t scene_camera_kind = -1;  // 2: a scene camera frames the picture; -1: none
    std::uint8_t aspect_choice = 0;       // 2 21:9, 3 16:9, 4 3:2, 5 4:3, 6 1:1, 7 4:5, 8 3:4, 9 2:3, 10 9:16; 1 the camera's
    struct FileCamera {
        float fx = 0, fy = 0;
        std::uint32_t width = 0, height = 0;
    };
    std::optional<FileCamera> file_camera;
    std::uint32_t output_width = 0, output_height = 0;
    OutputMode output_mode = OutputMode::Sbs;
    settings::ViewMode view_mode = settings::ViewMode::TwoD;
    std::uint8_t immersive_projection = 0;  // 0: none
    bool view_flag = false;
    bool depth_for_viewport = false;      // see `depth_for_viewport`
    std::uint8_t max_zoom = 0;            // output pixels per picture pixel at most; 0 no limit
    std::uint32_t fixed_aspect_present = 0;
    float eye_aspect = 0;
    std::uint32_t eye_target_height = 0;
    std::uint8_t source_turns = 0;        // quarter turns of the source
    // The per-eye picture size corrected by the sample aspect ratio.
    std::uint32_t picture_width = 0, picture_height = 0;
    // The editor's view: cropping applies while it shows an edited photo.
    bool editing_active = false, show_original = false;
    float crop_x = 0, crop_y = 0, crop_width = 1, crop_height = 1;
};

// The output eye's size in pixels for the output mode's eye share (halved for full side-by-side,
// Katanga and full top-bottom; 24/49 of the height when frame-packed).
std::pair<std::uint32_t, std::uint32_t> output_eye_size(const FramingInputs& in);

struct EyePixelSize {
    std::uint32_t eye_width = 0, eye_height = 0, picture_width = 0, picture_height = 0;
    bool operator==(const EyePixelSize&) const = default;
};
// The output eye and the picture as shown: cropped while an edited photo shows, its sides
// exchanged for a quarter-turned source.
EyePixelSize eye_pixel_size(const FramingInputs& in);

ViewFraming compute_view_framing(const FramingInputs& in);

// ---- Whether the editor's picture still matches the pipeline's framing ----

// A crop rectangle with its quarter turns and mirror byte, compared exactly (a NaN never matches).
struct FramedRect {
    std::array<float, 4> rect{0, 0, 1, 1};
    std::uint32_t turns = 0;
    std::uint8_t mirror = 0;
    bool operator==(const FramedRect&) const = default;
};

// The pipeline's state that the editor-match questions read.
struct EditorMatchInputs {
    bool editing_active = false;        // the editor shows an edited photo
    settings::ViewMode view_mode = settings::ViewMode::TwoD;
    std::uint8_t immersive_projection = 0;
    bool held = false;                  // the pipeline holds its picture
    bool open_request = false;          // an opening is under way
    bool detection_blocked = false;
    std::uint8_t sphere_answer = 0;     // the stored answer for the sphere views
    // The current source crop in its two forms; absent when it is not valid.
    std::optional<std::array<float, 4>> source_crop, source_crop_swapped;
    bool has_source_crop = false;
    std::array<float, 4> crop_rect{0, 0, 1, 1};  // the current crop rectangle
    std::uint32_t picture_turns = 0;             // the current picture rotation
    std::uint8_t picture_mirror = 0;
    std::optional<FramedRect> recorded;          // the framing at the last detection
    std::optional<FramedRect> detection;         // the detection's own record
    std::uint32_t editor_turns = 0;              // the editor's orientation (its second pair)
    std::uint8_t editor_mirror = 0;
};

// True when the framing has not moved since the last detection: the recorded framing is the
// current crop and rotation, and with a source crop the detection's record is that crop (its
// halves exchanged) in the editor's orientation.
bool detected_rect_unchanged(const EditorMatchInputs& in);

// 0: the editor's picture matches the pipeline's framing; 1: it must be redone; 2: the question
// does not arise.
std::uint8_t editor_source_match(const EditorMatchInputs& in);
// As above; `hint` (0 or 1) lowers the "does not arise" of a flat view, and while an opening is
// under way a source crop makes a match a redo.
std::uint8_t editor_source_match_with_hint(const EditorMatchInputs& in, std::uint8_t hint);

// ---- The picture's orientation as the shaders read it ----

struct OrientationInputs {
    settings::ViewMode view_mode = settings::ViewMode::TwoD;
    bool editing_active = false;
    std::uint8_t immersive_projection = 0;
    std::int64_t scene_camera_kind = -1;
    bool view_flag = false;
    std::uint8_t source_turns = 0;
    std::uint32_t editor_turns = 0;   // the editor's orientation (its first pair)
    std::uint8_t editor_mirror = 0;
    std::uint8_t extra = 0;           // set per frame by the frame view step
};
// The 16 bytes of the orientation uniform: quarter turns, mirror, the extra byte and 0. An edited
// photo in a flat view turns back by the editor's turns; a plain sphere view turns by the source's.
std::array<std::uint32_t, 4> view_orientation_words(const OrientationInputs& in);

// ---- The picture beside side panels ----

enum class PanelSide : std::uint8_t { Left, Right };
struct PanelRect {
    float x = 0, y = 0, width = 0, height = 0;  // window pixels
    PanelSide side = PanelSide::Left;
};
struct PictureBand {
    float offset = 0, width = 1;  // fractions of the window width
    bool operator==(const PictureBand&) const = default;
};
// The band the picture keeps beside `panels`: each side's occupancy (the panel's edge plus the
// same gap again), the whole width when less than a quarter would be left. `halve_width`: the
// output mode that shows two eyes side by side halves the window width first.
PictureBand picture_band_beside_panels(float window_width, const std::vector<PanelRect>& panels, bool halve_width);

// The side panel's width: a width the user set, clamped to [min(340, W/2), W/2]; else
// min(clamp(0.2 W, 340, 440), W/2).
float side_panel_width(float window_width, std::optional<float> user_width);

// Where a panel's horizontal position comes from in the separate panel window.
struct PanelColumn {
    std::optional<float> tween;     // the position tween's value while it runs
    std::optional<float> stored_x;  // a position the panel remembers
};
struct PanelWindowInputs {
    struct SidePanel {  // kind 0
        bool open = false, hidden = false, docked_left = true;
        float width = 340;
        PanelColumn column;
    } side;
    struct OwnPanel {  // kinds 1 and 2 keep their own rectangle
        bool visible = false;
        PanelRect rect;
        PanelColumn column;
    } first, second;
    struct SlideIn {  // kind 3
        float tween = 0, width = 0;
        PanelColumn column;
    } slide;
};
struct PanelWindowRect {
    std::uint8_t kind = 0;
    PanelRect rect;
};
// The rectangle of each visible panel in the separate panel window, for the kinds 2, 1, 0, 3 in
// that order, shifted to its column.
std::vector<PanelWindowRect> panel_window_rects(const PanelWindowInputs& in);

}  // namespace nuvra::app::render_loop::view
