// What the render loop asks of an open entry while it plays: the stretch of the file a playlist
// entry covers and how far it runs on into the next tracks of the same file, which audio track
// the user's language preference picks, and the order statistics of the loop's frame times.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_time.h"
#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::load_file {

// ---- Track range of a playlist entry ----

struct TrackRange {
    MediaTime start{};
    std::optional<MediaTime> stop;
    // Where playback may run to without reopening: the stop of the last of the following
    // entries that continue this one in the same file; none when the run has no stop.
    std::optional<MediaTime> run_end;
    bool operator==(const TrackRange&) const = default;
};

// A time of an entry in ticks, saturating at the largest tick count.
MediaTime clip_time_ticks(const playlist::ClipTime& time);

struct RunOn {
    bool runs_on = false;
    std::size_t next = 0;
    bool operator==(const RunOn&) const = default;
};
// Entry `index + 1` continues entry `index`: both are stretches of the same file (compared
// component by component) with equal media titles, and the first stops exactly where the second
// starts. An index past the end answers no and 0.
RunOn runs_on_into_next(std::span<const playlist::PlaylistEntry> entries, std::size_t index);

// The entry's stretch; none when the index is past the end or the entry has no clip.
std::optional<TrackRange> track_range(std::span<const playlist::PlaylistEntry> entries, std::size_t index);

// ---- Preferred audio track ----

struct AudioTrackTag {
    std::string language;  // may be empty
    std::uint64_t id = 0;
};

// The language code of the setting `preferred_audio_language`: "auto" resolves to the user
// interface's language `ui_tag`.
std::string preferred_audio_code(std::string_view setting, std::string_view ui_tag);

// The primary subtags of a track's language and a preference agree; the track's is mapped to
// its two-letter code when it is a known language ("ger" -> "de"), else lower-cased.
bool language_matches(std::string_view track_language, std::string_view code);

// The first track whose language matches `code`, when it is not the one playing (logged); none
// for no change (an empty or unresolved code, no match, or the match is playing).
std::optional<std::uint64_t> pick_preferred_audio_track(std::span<const AudioTrackTag> tracks, std::uint64_t playing,
                                                        std::string_view code);

// ---- Frame cadence ----

struct CadenceSummary {
    std::uint64_t count = 0;
    float p50 = 0, p95 = 0, p99 = 0, max = 0;  // milliseconds
    bool operator==(const CadenceSummary&) const = default;
};
// The median, 95th and 99th percentiles (linear between neighbouring samples) and the maximum
// of frame-time samples; none without samples.
std::optional<CadenceSummary> summarize_cadence(std::vector<float> samples);

}  // namespace nuvra::app::render_loop::load_file
