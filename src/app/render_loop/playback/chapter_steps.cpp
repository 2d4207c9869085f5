// The chapter steps and the subtitle selection hand-over of each frame.
#include "app/render_loop/playback/chapter_steps.h"

#include "app/render_loop/playback/playback.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr auto kAnnounceAgainAfter = 1s;

const video::VideoSource* video_source_of(const PlayingMedia& playing) {
    const auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    return video && video->source ? video->source.get() : nullptr;
}

// The list follows the playing source; a source without chapters (or no source) has none.
void keep_chapter_list(ChapterState& c, const MediaState& m) {
    const PlayingMedia* playing = m.current ? &*m.current : nullptr;
    const std::string path = playing ? playing->path : std::string();
    const std::uint64_t open = playing ? playing->open_generation : 0;
    if (!c.source.follow(path, open)) return;
    c.list = {};
    c.stepper.reset();
    c.step_request = 0;
    const video::VideoSource* source = playing ? video_source_of(*playing) : nullptr;
    if (!source || !playing->transport || source->facts().chapters.empty()) return;
    const TransportFacts& range = playing->transport->facts();
    const MediaTime length = range.end ? *range.end - range.start_offset : MediaTime::zero();
    c.list = chapters::build_chapter_list(source->facts().chapters, range.start_offset, length);
    NUVRA_LOG_INFO(kLogTarget, "chapters: {} in the title", c.list.chapters.size());
}

void take_chapter_step(ChapterState& c, MediaState& m, native::shell::SharedWindowState& state) {
    const std::int32_t request = std::exchange(c.step_request, 0);
    if (request == 0 || c.list.chapters.empty() || !m.current || !m.current->transport) return;
    const auto step =
        c.stepper.step(c.list, playback_position(*m.current), request < 0 ? -1 : 1, std::chrono::steady_clock::now());
    if (!step) return;
    m.asks.seek_to = step->target;  // taken by the next frame's playback phase
    std::string text = chapters::chapter_toast_text(c.list, step->index);
    NUVRA_LOG_INFO(kLogTarget, "chapter step to {} ms: {}", step->target.count() / 10'000, text);
    // One id for every step: a quick run of steps shows only the newest.
    ui::toasts::push_toast(state.toast_queue, std::move(text), 0, "chapter");
}

// While a track is selected, the worker is asked to read the whole selected track: at once when
// the selection changed, else again once a second.
void hand_subtitle_selection(SubtitleAnnouncement& last, const MediaState& m) {
    const PlayingMedia* playing = m.current ? &*m.current : nullptr;
    subtitle::manager::SubtitleManager* manager = playing ? playing->subtitles.get() : nullptr;
    if (last.due(manager ? manager->selection() : std::nullopt, std::chrono::steady_clock::now()))
        manager->request_whole_track();
}

}  // namespace

bool SubtitleAnnouncement::due(const std::optional<subtitle::discovery::SubtitleTrackKey>& current,
                               std::chrono::steady_clock::time_point now) {
    if (!current || current->kind == subtitle::discovery::SubtitleTrackKey::Kind::None) {
        *this = {};
        return false;
    }
    if (current == selection && at && now - *at < kAnnounceAgainAfter) return false;
    selection = current;
    at = now;
    return true;
}

void chapters_and_subtitle_selection(Playback& playback, native::shell::SharedWindowState& state) {
    keep_chapter_list(playback.chapters, playback.media);
    take_chapter_step(playback.chapters, playback.media, state);
    hand_subtitle_selection(playback.subtitle_announcement, playback.media);
}

}  // namespace nuvra::app::render_loop::playback
