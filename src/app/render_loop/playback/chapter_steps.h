// Between the UI frame begin and the UI pass: the chapter list of the playing title (kept for the
// time bar, rebuilt when another source or title plays), the chapter steps of the keys with their
// toast, and the subtitle selection handed to the subtitle worker. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/render_loop/chapters/chapters.h"
#include "app/render_loop/playback/source_mark.h"
#include "subtitle/discovery/discovery.h"

namespace nuvra::app::render_loop::playback {

struct ChapterState {
    chapters::ChapterList list;
    SourceMark source;             // the source the list belongs to
    chapters::ChapterStepper stepper;
    std::int32_t step_request = 0;  // the commands' steps not taken yet: < 0 back, > 0 on
};

// The selection last announced to the subtitle worker and when.
struct SubtitleAnnouncement {
    std::optional<subtitle::discovery::SubtitleTrackKey> selection;
    std::optional<std::chrono::steady_clock::time_point> at;

    // True when `current` is to be announced now: another selection than the last one, or the
    // same a second or more after its last announcement; remembered then. No selection is never
    // announced and forgets the last one.
    bool due(const std::optional<subtitle::discovery::SubtitleTrackKey>& current,
             std::chrono::steady_clock::time_point now);
};

}  // namespace nuvra::app::render_loop::playback
