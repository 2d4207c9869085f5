// The ambient colour phase: the picture's colour sample, the scene-cut detector and a cut's
// consequences for the depth hand-off.
#include "app/render_loop/internal/picture_colour.h"

#include <chrono>

#include "app/render_loop/ambient/ambient.h"
#include "app/render_loop/internal/loop_state.h"
#include "app/render_loop/internal/output_background.h"
#include "app/render_loop/view/depth_choice.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::ambient";

const settings::SettingsSnapshot& settings_in_force(const LoopState& loop) {
    return loop.control ? loop.control->settings() : loop.settings;
}

bool depth_drawn(const LoopState& loop) {
    return loop.video.pipeline && loop.video.pipeline->view_mode() == video::pipeline::ViewMode::DepthDriven;
}

// What was made for the old shot is dropped: depth results for pictures before the cut leave the
// ring, and the new shot gets an estimate at once.
void take_scene_cut(LoopState& loop, MediaTime at) {
    loop.depth.hand_off.scene_cut(at.count());
    loop.depth.estimate_due = true;
    const std::uint64_t cuts = ++loop.state.view.scene_cuts;
    NUVRA_LOG_DEBUG(kLogTarget, "scene cut at {} ms ({} so far; measured in {:.2f} ms)", at.count() / 10'000, cuts,
                    loop.picture_colour.detector_ms);
}

}  // namespace

void follow_picture_colour(LoopState& loop) {
    PictureColourState& s = loop.picture_colour;
    const PlayingMedia* playing = loop.media.current ? &*loop.media.current : nullptr;
    const bool wanted =
        playing && (follows_picture_colour(settings_in_force(loop).ambient.ambient_background_mode) || depth_drawn(loop));
    const auto kind = playing ? load_file::kind_of(playing->media.source) : load_file::SourceKind::AudioOnly;
    if (!wanted || kind != load_file::SourceKind::Video) {
        s.detector.clear();
        s.measured.reset();
    }
    if (!wanted) return;
    std::atomic<native::shell::AmbientColour>& word = loop.state.view.ambient_colour;
    if (kind == load_file::SourceKind::Still) {
        const auto& still = std::get<load_file::OpenedStill>(playing->media.source).picture;
        if (!still.upload) return;
        if (const auto sample = ambient::sample_still_colour(still.upload->rgba8, still.upload->width, still.upload->height))
            view::follow_ambient_colour(word, *sample, false);
        return;
    }
    if (kind != load_file::SourceKind::Video || !playing->shown_frame) return;
    const video::FrameRef& frame = playing->shown_frame;
    bool cut = false;
    if (frame != s.measured) {  // each picture is measured once, however long it stays
        s.measured = frame;
        const auto start = std::chrono::steady_clock::now();
        cut = detection::scene_cut_detect(s.detector, ambient::scene_cut_picture_of(*frame));
        s.detector_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    if (const auto sample = ambient::sample_frame_colour(*frame)) view::follow_ambient_colour(word, *sample, cut);
    if (cut) take_scene_cut(loop, frame->timestamp);
}

}  // namespace nuvra::app::render_loop::internal
