// The subtitles of each frame: the source's manager gets the position and picks a track once its
// list is known; the cues due at the position are laid out into the video pipeline's subtitle
// layer (one canvas per eye when a cue carries depth) when their fingerprint changes, and the
// layer is moved apart between the eyes by the subtitle depth.
#include <chrono>

#include "app/render_loop/internal/loop_state.h"
#include "core/url/url.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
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

void hide_layer(LoopState& loop) {
    SubtitleDisplayState& d = loop.subtitles;
    d.signature = 0;
    if (!d.shown) return;
    d.shown = false;
    if (loop.video.pipeline) loop.video.pipeline->hide_subtitles();
    loop.composition.redraw_owed = true;
}

// Once the track list is known: the track the settings prefer, if any.
void choose_track(LoopState& loop, SubtitleManager& manager) {
    SubtitleDisplayState& d = loop.subtitles;
    if (d.choice_settled || !manager.tracks_ready()) return;
    d.choice_settled = true;
    if (manager.selection()) return;
    const settings::SettingsSnapshot& all = loop.control ? loop.control->settings() : loop.settings;
    const auto tracks = manager.tracks_snapshot();
    const auto chosen = subtitle::manager::choose_subtitle_track(tracks, all.interface.preferred_subtitle_language,
                                                                all.subtitles.subtitles_enabled_by_default);
    NUVRA_LOG_INFO(kLogTarget, "subtitles: {} track(s), chosen {}", tracks.size(),
                   chosen ? subtitle::discovery::describe_key(*chosen) : "none");
    if (chosen) manager.select(*chosen);
}

}  // namespace

std::unique_ptr<SubtitleManager> start_subtitles_for(const std::string& locator) {
    return SubtitleManager::start(locator, !url::is_stream_locator(locator));
}

void show_subtitles(LoopState& loop) {
    SubtitleDisplayState& d = loop.subtitles;
    PlayingMedia* playing = loop.media.current ? &*loop.media.current : nullptr;
    SubtitleManager* manager = playing ? playing->subtitles.get() : nullptr;
    if (manager != d.manager) {
        d.manager = manager;
        d.choice_settled = false;
        hide_layer(loop);
    }
    if (!manager || !loop.video.pipeline) return;
    video::pipeline::VideoPipeline& pipeline = *loop.video.pipeline;
    if (d.shown && !pipeline.subtitles_shown()) {  // a pipeline made anew holds no layer
        d.shown = false;
        d.signature = 0;
    }
    const MediaTime position = playback_position(*playing);
    manager->set_position(position);
    choose_track(loop, *manager);
    manager->refresh_current_cues(position);
    const std::vector<subtitle::Cue>& cues = manager->current_cues();

    const settings::SettingsSnapshot& all = loop.control ? loop.control->settings() : loop.settings;
    const video::pipeline::PixelSize canvas = pipeline.subtitle_size();
    const video::pipeline::PixelSize eye = pipeline.eye_size();
    const float eye_aspect = eye.width && eye.height ? static_cast<float>(eye.width) / static_cast<float>(eye.height) : 0.0f;
    const bool fullscreen = loop.state.output.fullscreen;
    const bool swap = fullscreen ? all.display.display_swap_eyes_fullscreen : all.display.display_swap_eyes_windowed;
    const renderer::SubtitleLayoutSettings layout = layout_settings(all, eye_aspect, swap);
    const auto mode = static_cast<std::size_t>(pipeline.view_mode());
    const std::uint8_t arrangement = kArrangement[mode < std::size(kArrangement) ? mode : 0];

    if (cues.empty()) {
        hide_layer(loop);
    } else {
        if (!d.renderer) {
            d.renderer.emplace();
            d.renderer->set_canvas_mode(true);
        }
        d.renderer->set_subtitle_fonts(manager->fonts());
        const std::uint64_t signature = renderer::subtitle_layout_signature(
            layout, canvas.width, canvas.height, cues, d.renderer->font_generation(), arrangement,
            d.renderer->time_dependent() && d.signature ? std::optional(position) : std::nullopt);
        if (signature != d.signature) {
            d.signature = signature;
            renderer::SubtitleFrame frame;
            renderer::layout_subtitle_frame(frame, *d.renderer, canvas.width, canvas.height, layout, cues, 1, 1,
                                            arrangement, position);
            if (frame.depth_mode == renderer::kNothingToDraw) {
                hide_layer(loop);
                d.signature = signature;
            } else if (auto uploaded = pipeline.set_subtitle_layer(frame.atlas, frame.atlas_width, frame.atlas_height,
                                                                   frame.planes, d.shift);
                       !uploaded) {
                NUVRA_LOG_WARN(kLogTarget, "subtitle upload: {}", uploaded.error().text());
            } else {
                d.shown = true;
                d.pair = frame.depth_mode;
                loop.composition.redraw_owed = true;
            }
        }
    }
    // The layer's depth: the cues' own when they carry it, else the subtitle depth setting.
    const float clearance = subtitle::clearance::measure_cue_clearance(
        d.clearance, {.now = clock_now(), .enabled = false, .cues_visible = !cues.empty(),
                      .base = all.subtitles.subtitle_depth, .width_px = static_cast<float>(canvas.width)});
    const float shift = d.pair == 0 ? 0.0f : clearance * 0.5f;
    if (shift != d.shift) {
        d.shift = shift;
        pipeline.set_subtitle_shift(shift);
        if (d.shown) loop.composition.redraw_owed = true;
    }
}

}  // namespace nuvra::app::render_loop::internal
