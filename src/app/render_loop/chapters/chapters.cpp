#include "app/render_loop/chapters/chapters.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/format/format.h"

namespace nuvra::app::render_loop::chapters {
namespace {

using namespace std::chrono_literals;

constexpr MediaTime kBackToStartAfter = 3s;  // further into a chapter, back goes to its start
constexpr auto kQuickStep = 1s;

float seconds_of(MediaTime t) { return std::chrono::duration<float>(t).count(); }

}  // namespace

ChapterList build_chapter_list(std::span<const ffmpeg_util::ChapterEntry> entries, MediaTime title_start,
                               MediaTime duration) {
    ChapterList list{.title_start = title_start, .duration = duration};
    const bool long_title = duration >= std::chrono::hours(1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Chapter chapter;
        chapter.start = std::max(entries[i].start - title_start, MediaTime::zero());
        if (duration > MediaTime::zero()) chapter.start = std::min(chapter.start, duration);
        const std::string number = std::to_string(i + 1);
        chapter.title = entries[i].name ? *entries[i].name : i18n::tr_with_args("control.chapter", {{"n", number}}).str();
        chapter.clock = ui::format_clock(seconds_of(chapter.start), long_title);
        chapter.label = chapter.clock + "  " + chapter.title;
        if (duration > MediaTime::zero())
            chapter.bar_position = static_cast<float>(static_cast<double>(chapter.start.count()) / duration.count());
        list.chapters.push_back(std::move(chapter));
    }
    return list;
}

std::optional<ChapterStep> chapter_step_target(const ChapterList& list, MediaTime position, int direction) {
    const auto& chapters = list.chapters;
    if (chapters.empty() || direction == 0) return std::nullopt;
    const MediaTime p = position - list.title_start;  // on the chapters' scale
    // The current chapter: the last one starting at or before p.
    const auto after = std::upper_bound(chapters.begin(), chapters.end(), p,
                                        [](MediaTime t, const Chapter& c) { return t < c.start; });
    std::optional<std::size_t> pick;
    if (direction > 0) {
        if (after != chapters.end()) pick = static_cast<std::size_t>(after - chapters.begin());
    } else if (after != chapters.begin()) {
        const auto current = static_cast<std::size_t>(after - chapters.begin()) - 1;
        if (p - chapters[current].start > kBackToStartAfter) pick = current;
        else if (current > 0) pick = current - 1;
        else if (chapters[0].start <= MediaTime::zero()) pick = 0;  // the range starts at or after it
    }
    if (!pick) return std::nullopt;
    MediaTime target = list.title_start + chapters[*pick].start;
    target = std::max(target, list.title_start);
    if (list.duration > MediaTime::zero()) target = std::min(target, list.title_start + list.duration);
    return ChapterStep{*pick, target};
}

std::string chapter_toast_text(const ChapterList& list, std::size_t index) {
    const std::string n = std::to_string(index + 1), total = std::to_string(list.chapters.size());
    return i18n::tr_with_args("toast.chapter", {{"title", list.chapters.at(index).title}, {"n", n}, {"total", total}}).str();
}

std::optional<ChapterStep> ChapterStepper::step(const ChapterList& list, MediaTime playing, int direction,
                                                Clock::time_point now) {
    const MediaTime from = last_ && now - last_->at < kQuickStep ? last_->target : playing;
    const auto step = chapter_step_target(list, from, direction);
    if (step) last_ = Last{step->target, now};
    return step;
}

}  // namespace nuvra::app::render_loop::chapters
