// The chapters of the playing title: the list the time bar shows (start, title, clock text,
// label, place on the bar) and the chapter steps of the keys, with the text of their toast.
// Quick presses keep stepping from the last target while its seek has not landed. Pure apart
// from the translations it reads; render thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/media_time.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::app::render_loop::chapters {

struct Chapter {
    MediaTime start{};     // from the title's start, within 0 .. its duration
    std::string title;     // the chapter's own name, else "Chapter {n}"
    std::string clock;     // the start as a clock ("1:05", with hours for titles of an hour or more)
    std::string label;     // for the time bar: the clock, two blanks, the title
    float bar_position = 0;  // start / duration; 0 without a duration
};

struct ChapterList {
    std::vector<Chapter> chapters;  // in start order
    MediaTime title_start{};        // where the title's range begins on the source's time line
    MediaTime duration{};           // the title's length; zero when unknown
};

// `entries` carry starts on the source's time line; the title covers `title_start` onwards for
// `duration` (zero: unknown, starts are then only kept from going below 0).
ChapterList build_chapter_list(std::span<const ffmpeg_util::ChapterEntry> entries, MediaTime title_start,
                               MediaTime duration);

// Where a step goes: the chapter's index and the absolute seek target (clamped into the title).
struct ChapterStep {
    std::size_t index = 0;
    MediaTime target{};
    bool operator==(const ChapterStep&) const = default;
};

// One step from `position` (absolute): back goes to the start of the current chapter when more
// than 3 s into it, else to the chapter before; forward goes to the next chapter. Nothing where
// there is nowhere to go.
std::optional<ChapterStep> chapter_step_target(const ChapterList& list, MediaTime position, int direction);

// "{title} ({n}/{total})" for the chapter at `index`.
std::string chapter_toast_text(const ChapterList& list, std::size_t index);

// The steps of one title: a step less than a second after the last one starts from that step's
// target rather than from the position, which still shows the picture before the seek.
class ChapterStepper {
public:
    using Clock = std::chrono::steady_clock;
    std::optional<ChapterStep> step(const ChapterList& list, MediaTime playing, int direction, Clock::time_point now);
    void reset() { last_.reset(); }

private:
    struct Last {
        MediaTime target;
        Clock::time_point at;
    };
    std::optional<Last> last_;
};

}  // namespace nuvra::app::render_loop::chapters
