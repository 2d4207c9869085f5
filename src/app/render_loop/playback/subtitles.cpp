// The subtitles of each frame: the source's manager gets the position and picks a track once its
// list is known; the cues due at the position are laid out into the video pipeline's subtitle
// layer (one canvas per eye when a cue carries depth) when their fingerprint changes, and the
// layer is moved apart between the eyes by the subtitle depth.
#include <chrono>

#include "app/render_loop/playback/playback.h"
#include "core/url/url.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
using subtitle::manager::SubtitleManager;
namespace renderer = subtitle::renderer;

// The picture-subtitle eye arrangement of each view mode.
constexpr std::uint8_t kArrangement[] = {4, 4, 0, 1, 2, 3, 5, 4};

renderer::SubtitleLayoutSettings layout_settings(const settings::SettingsSnapshot& all, float eye_aspect, bool swap) {
    const settings::SubtitleSettings& s = all.subtitles;
    return {.font_size = s.subtitle_font_size,
            .position_y = s.subtitle_position_y,
            .picture_aspect = eye_aspect,
            .colour_index = static_cast<std::uint8_t>(s.subtitle_color),
            .outline_index = static_cast<std::uint8_t>(s.subtitle_outline),
            .text_anchor = static_cast<std::uint8_t>(s.subtitle_text_anchor),
            .swap_eyes = static_cast<std::uint8_t>(swap),
            .style_override = static_cast<std::uint8_t>(s.subtitle_style_override)};
}

subtitle::clearance::ClockTime clock_now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    return {static_cast<std::uint64_t>(secs.count()),
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())};
}

void hide_layer(SubtitleDisplayState& d, presenter::VideoOutput& output, presenter::FrameFacts& frame) {
    d.signature = 0;
    if (!d.shown) return;
    d.shown = false;
    if (output.pipeline) output.pipeline->hide_subtitles();
    frame.redraw_owed = true;
}

// Once the track list is known: the track the settings prefer, if any.
void choose_track(SubtitleDisplayState& d, SubtitleManager& manager, const settings::SettingsSnapshot& all) {
    if (d.choice_settled || !manager.tracks_ready()) return;
    d.choice_settled = true;
    if (manager.selection()) return;
    const auto tracks = manager.tracks_snapshot();
    const auto chosen = subtitle::manager::choose_subtitle_track(tracks, all.interface.preferred_subtitle_language,
                                                                all.subtitles.subtitles_enabled_by_default);
    NUVRA_LOG_INFO(kLogTarget, "subtitles: {} track(s), chosen {}", tracks.size(),
                   chosen ? subtitle::discovery::describe_key(*chosen) : "none");
    if (chosen) manager.select(*chosen);
}

// What the layout of the due cues depends on besides the cues: the settings, the eye's shape and
// whether the eyes are swapped, and the picture-subtitle arrangement of the view mode.
struct LayoutInputs {
    renderer::SubtitleLayoutSettings layout;
    video::pipeline::PixelSize canvas;
    std::uint8_t arrangement = 0;
};

LayoutInputs layout_inputs(const video::pipeline::VideoPipeline& pipeline, const settings::SettingsSnapshot& all,
                           bool fullscreen) {
    const video::pipeline::PixelSize eye = pipeline.eye_size();
    const float eye_aspect = eye.width && eye.height ? static_cast<float>(eye.width) / static_cast<float>(eye.height) : 0.0f;
    const bool swap = fullscreen ? all.display.display_swap_eyes_fullscreen : all.display.display_swap_eyes_windowed;
    const auto mode = static_cast<std::size_t>(pipeline.view_mode());
    return {.layout = layout_settings(all, eye_aspect, swap),
            .canvas = pipeline.subtitle_size(),
            .arrangement = kArrangement[mode < std::size(kArrangement) ? mode : 0]};
}

// The due cues laid out into the pipeline's subtitle layer when their fingerprint changed.
void lay_out_cues(SubtitleDisplayState& d, SubtitleManager& manager, presenter::VideoOutput& output,
                  presenter::FrameFacts& frame, const std::vector<subtitle::Cue>& cues, const LayoutInputs& in,
                  MediaTime position) {
    if (!d.renderer) {
        d.renderer.emplace();
        d.renderer->set_canvas_mode(true);
    }
    d.renderer->set_subtitle_fonts(manager.fonts());
    const std::uint64_t signature = renderer::subtitle_layout_signature(
        in.layout, in.canvas.width, in.canvas.height, cues, d.renderer->font_generation(), in.arrangement,
        d.renderer->time_dependent() && d.signature ? std::optional(position) : std::nullopt);
    if (signature == d.signature) return;
    d.signature = signature;
    renderer::SubtitleFrame laid;
    renderer::layout_subtitle_frame(laid, *d.renderer, in.canvas.width, in.canvas.height, in.layout, cues, 1, 1,
                                    in.arrangement, position);
    if (laid.depth_mode == renderer::kNothingToDraw) {
        hide_layer(d, output, frame);
        d.signature = signature;
    } else if (auto uploaded = output.pipeline->set_subtitle_layer(laid.atlas, laid.atlas_width, laid.atlas_height,
                                                                  laid.planes, d.shift);
               !uploaded) {
        NUVRA_LOG_WARN(kLogTarget, "subtitle upload: {}", uploaded.error().text());
    } else {
        d.shown = true;
        d.pair = laid.depth_mode;
        frame.redraw_owed = true;
    }
    // Cues the layout left for later (a flood of new ones) come in the next frames.
    if (d.renderer->is_incomplete()) {
        d.signature = 0;
        frame.redraw_owed = true;
    }
}

// The layer's depth: the cues' own when they carry it, else the subtitle depth setting.
void keep_layer_depth(SubtitleDisplayState& d, video::pipeline::VideoPipeline& pipeline, presenter::FrameFacts& frame,
                      bool cues_visible, float base_depth, float canvas_width) {
    const float clearance = subtitle::clearance::measure_cue_clearance(
        d.clearance, {.now = clock_now(), .enabled = false, .cues_visible = cues_visible,
                      .base = base_depth, .width_px = canvas_width});
    const float shift = d.pair == 0 ? 0.0f : clearance * 0.5f;
    if (shift == d.shift) return;
    d.shift = shift;
    pipeline.set_subtitle_shift(shift);
    if (d.shown) frame.redraw_owed = true;
}

}  // namespace

std::unique_ptr<SubtitleManager> start_subtitles_for(const std::string& locator) {
    return SubtitleManager::start(locator, !url::is_stream_locator(locator));
}

void show_subtitles(Playback& playback, presenter::VideoOutput& output, presenter::FrameFacts& frame,
                    const control::SettingsInForce& settings, const native::shell::SharedWindowState& state) {
    SubtitleDisplayState& d = playback.subtitles;
    PlayingMedia* playing = playback.media.current ? &*playback.media.current : nullptr;
    SubtitleManager* manager = playing ? playing->subtitles.get() : nullptr;
    if (manager != d.manager) {
        d.manager = manager;
        d.choice_settled = false;
        hide_layer(d, output, frame);
    }
    if (!manager || !output.pipeline) return;
    video::pipeline::VideoPipeline& pipeline = *output.pipeline;
    if (d.shown && !pipeline.subtitles_shown()) {  // a pipeline made anew holds no layer
        d.shown = false;
        d.signature = 0;
    }
    const settings::SettingsSnapshot& all = settings.current();
    const MediaTime position = playback_position(*playing);
    manager->set_position(position);
    choose_track(d, *manager, all);
    manager->refresh_current_cues(position);
    const std::vector<subtitle::Cue>& cues = manager->current_cues();
    const LayoutInputs in = layout_inputs(pipeline, all, state.output.fullscreen);
    if (cues.empty()) hide_layer(d, output, frame);
    else lay_out_cues(d, *manager, output, frame, cues, in, position);
    keep_layer_depth(d, pipeline, frame, !cues.empty(), all.subtitles.subtitle_depth, static_cast<float>(in.canvas.width));
}

}  // namespace nuvra::app::render_loop::playback
