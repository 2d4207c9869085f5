#include "app/render_loop/frame_view/frame_view.h"

#include <algorithm>

#include "app/render_loop/frame_view/view_controls.h"
#include "app/render_loop/view/framing.h"
#include "app/render_loop/view/stereo_params.h"
#include "native/shell/player_command.h"
#include "ui/context.h"

namespace nuvra::app::render_loop::frame_view {
namespace {

using native::shell::SharedWindowState;
using settings::ViewMode;
namespace vp = video::pipeline;

bool duplicated_ui(const SharedWindowState& state, const settings::DisplaySettings& display) {
    return state.output.fullscreen ? display.duplicate_ui_fullscreen : display.duplicate_ui_windowed;
}

// The window as the flat view's pointer maths see it: the pointer's UI coordinates are the
// window scaled by the same rule.
view::PointerWindow pointer_window(const SharedWindowState& state, float dpi_scale, const settings::DisplaySettings& display) {
    const Extent client = state.window.client_size;
    return {.width = client.width,
            .height = client.height,
            .ui_scale = dpi_scale,
            .arrangement = view::pick_arrangement(presenter::active_output_mode(state), duplicated_ui(state, display))};
}

// Whether the pointer lies on the picture as it is shown now (zoomed and panned), in one eye of
// the arrangement.
bool pointer_on_picture(const SharedWindowState& state, const view::PointerWindow& window, const settings::DisplaySettings& display,
                        Point pointer) {
    const native::shell::FlatView& flat = state.playback.flat_view;
    const view::PickInputs inputs{
        .output_mode = presenter::active_output_mode(state),
        .duplicated_ui = duplicated_ui(state, display),
        .swap_eyes = state.output.fullscreen ? display.display_swap_eyes_fullscreen : display.display_swap_eyes_windowed,
        .view = {.zoom = flat.zoom,
                 .offset = {flat.pan_x, flat.pan_y},
                 .view_size = {flat.fit_width, flat.fit_height},
                 .view_origin = {flat.fit_x, flat.fit_y}}};
    const auto [width, height] = view::virtual_view_size(window);
    const view::PickGeometry geometry = view::stereo_pick_state(inputs, width, height, nullptr);
    return view::pointer_on_picture(geometry, static_cast<float>(pointer.x), static_cast<float>(pointer.y));
}

bool ui_took_pointer(const ui::UiContext* ui) {
    if (!ui) return false;
    return ui->flags.press_handled || ui->flags.pointer_over_ui[0] || ui::pointer_in_any_rect(*ui);
}

// ---- The shown source as the view reads it --------------------------------------------------------

bool packed_layout(const load_file::StereoDecision& decision) {
    using detection::LayoutKind;
    switch (decision.layout.kind) {
        case LayoutKind::SbsHalf: case LayoutKind::SbsFull: case LayoutKind::TbHalf: case LayoutKind::TbFull:
        case LayoutKind::RowInterleaved: return true;
        default: return false;
    }
}

// The black-bar crop of the source, normalised to its frame; none while nothing is cropped.
std::optional<std::array<float, 4>> normalised_crop(const SharedWindowState& state, vp::PixelSize frame) {
    const std::optional<native::shell::CropRect> crop = state.view.crop.get();
    if (!crop || crop->width == 0 || crop->height == 0 || frame.width == 0 || frame.height == 0) return std::nullopt;
    const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
    return std::array<float, 4>{crop->x / w, crop->y / h, crop->width / w, crop->height / h};
}

ShownPicture shown_picture(const playback::MediaState& media, const presenter::VideoOutput& video, const SharedWindowState& state) {
    ShownPicture picture{.mode = video.pipeline->view_mode(), .crop = normalised_crop(state, video.source)};
    if (!media.current) return picture;  // the built-in test picture: as its pipeline was set up
    const load_file::LoadFormat& format = media.current->format;
    picture.projection = format.choice.projection;
    picture.packed_source = packed_layout(format.decision);
    picture.swap_override = media.view.swap_eyes;
    return picture;
}

ViewControls view_controls(const SharedWindowState& state, const settings::SettingsSnapshot& settings) {
    return {.stereo = view::stereo_inputs_of(state),
            .depth_shape = state.stereo.depth_shape,
            .picture_turn_degrees = state.view.picture_turn_degrees,
            .fullscreen = state.output.fullscreen,
            .swap_fullscreen = settings.display.display_swap_eyes_fullscreen,
            .swap_windowed = settings.display.display_swap_eyes_windowed};
}

// ---- Steps of the view --------------------------------------------------------------------------

// A newly shown source starts fitted, unturned: its view is its own.
void start_new_source_view(FrameView& view, const playback::MediaState& media, SharedWindowState& state) {
    const std::uint64_t generation = media.current ? media.current->open_generation : 0;
    if (generation == view.shown_generation) return;
    view.shown_generation = generation;
    view.pan_drag.reset();
    native::shell::reset_flat_view(state);
    state.view.picture_turn_degrees = 0.0f;
}

// The framing facts the zoom and pan commands read, written to the flat view, and its zoom and
// pan kept within them.
void keep_flat_view_framing(const vp::VideoPipeline& pipeline, const ShownPicture& picture, presenter::Size2 surface,
                            SharedWindowState& state) {
    const vp::PixelSize eye = pipeline.picture_eye_size();
    // The pipeline's picture size is already turned by the quarter turns: no second turn here.
    const view::FramingInputs in{.output_width = surface.width,
                                 .output_height = surface.height,
                                 .output_mode = presenter::active_output_mode(state),
                                 .view_mode = picture.mode,
                                 .immersive_projection = picture.projection,
                                 .picture_width = eye.width,
                                 .picture_height = eye.height};
    const FlatViewFacts facts = flat_view_facts(in);
    native::shell::FlatView& flat = state.playback.flat_view;
    flat.fit_width = facts.fit_width;
    flat.fit_height = facts.fit_height;
    flat.fit_x = facts.fit_x;
    flat.fit_y = facts.fit_y;
    flat.span_start_x = facts.span_start_x;
    flat.pan_span_x = facts.pan_span_x;
    flat.one_to_one_zoom = facts.one_to_one_zoom;
    const ZoomPan now{.zoom = flat.zoom, .pan_x = flat.pan_x, .pan_y = flat.pan_y};
    const ZoomPan kept = clamp_zoom_pan(now, facts);
    if (kept == now) return;
    flat.zoom = kept.zoom;
    flat.pan_x = kept.pan_x;
    flat.pan_y = kept.pan_y;
}

// The pipeline's setters, each of which returns at once on an unchanged value; the settings
// step only when its copy changed.
void hand_to_pipeline(FrameView& view, vp::VideoPipeline& pipeline, const PipelineView& wanted) {
    pipeline.set_projection(wanted.projection);
    pipeline.set_rotation(wanted.quarter_turns);
    pipeline.set_mono_eye(wanted.mono_eye);
    pipeline.set_source_crop(wanted.crop);
    pipeline.set_eye_flags(wanted.eyes);
    pipeline.set_flat_view(wanted.zoom, wanted.pan);
    if (view.applied == wanted.depth) return;
    pipeline.apply_depth_settings(wanted.depth);
    view.applied = wanted.depth;
}

}  // namespace

void follow_pointer(FrameView& view, SharedWindowState& state, const ui::UiContext* ui, float dpi_scale,
                    const control::SettingsInForce& settings) {
    const native::shell::ButtonBlock& buttons = state.buttons;
    const std::uint32_t presses = buttons.left_down_count, releases = buttons.left_release_count;
    if (!view.presses_seen || !view.releases_seen) {
        view.presses_seen = presses;
        view.releases_seen = releases;
        return;
    }
    const settings::DisplaySettings& display = settings.current().display;
    const view::PointerWindow window = pointer_window(state, dpi_scale, display);
    native::shell::FlatView& flat = state.playback.flat_view;
    if (presses != std::exchange(*view.presses_seen, presses)) {
        const Point at = buttons.left_press_pos;
        view.pan_drag.reset();
        if (state.view.media_open && flat.zoom > 1.0f && !ui_took_pointer(ui) && pointer_on_picture(state, window, display, at))
            view.pan_drag = view::PanDrag{.start_pointer = {static_cast<float>(at.x), static_cast<float>(at.y)},
                                          .start_pan_x = flat.pan_x,
                                          .start_pan_y = flat.pan_y};
    }
    const bool released = releases != std::exchange(*view.releases_seen, releases);
    if (!view.pan_drag) return;
    const Point at = released ? buttons.left_release_pos.load() : state.pointer.pointer_pos.load();
    view::drag_flat_view_pan(flat, window, *view.pan_drag, static_cast<float>(at.x), static_cast<float>(at.y));
    if (released) view.pan_drag.reset();
}

void keep_frame_view(FrameView& view, presenter::VideoOutput& video, const playback::MediaState& media, presenter::Size2 surface,
                     const control::SettingsInForce& settings, SharedWindowState& state, presenter::FrameFacts& frame) {
    if (!video.pipeline) return;
    vp::VideoPipeline& pipeline = *video.pipeline;
    start_new_source_view(view, media, state);
    const ShownPicture picture = shown_picture(media, video, state);
    // The turns, the shown eye and the crop first: the framing reads the picture they leave.
    PipelineView wanted = pipeline_view(picture, view_controls(state, settings.current()));
    pipeline.set_rotation(wanted.quarter_turns);
    pipeline.set_mono_eye(wanted.mono_eye);
    pipeline.set_source_crop(wanted.crop);
    keep_flat_view_framing(pipeline, picture, surface, state);
    wanted = pipeline_view(picture, view_controls(state, settings.current()));
    hand_to_pipeline(view, pipeline, wanted);
    if (!pipeline.take_inputs_changed()) return;
    video.frame_due = true;
    frame.picture_changed = true;
    frame.redraw_owed = true;  // the activity verdict of this frame was made before the view moved
}

}  // namespace nuvra::app::render_loop::frame_view
