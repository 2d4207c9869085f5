// The presentation timeline of a Matroska ordered edition: the stretches of the file played one
// after another, the chapter markers on that timeline, and the chapters that could not be placed
// (linked to another segment, or malformed) for the edition player to resolve or report. Times
// are in 100-nanosecond units. The chapter records are filled by the Matroska chapter parser.
// Plain functions over a builder the caller owns; never fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nuvra::input::matroska_chapters {

struct ChapterDisplay {
    std::string title;     // ChapString
    std::string language;  // ChapLanguage
    bool operator==(const ChapterDisplay&) const = default;
};

using SegmentUid = std::array<std::uint8_t, 16>;

struct SegmentLink {
    SegmentUid segment_uid{};
    std::optional<std::uint64_t> edition_uid;
    bool operator==(const SegmentLink&) const = default;
};

// One chapter atom of an edition.
struct MatroskaChapter {
    std::optional<std::uint64_t> uid;
    std::int64_t start = 0;
    std::optional<std::int64_t> end;
    std::optional<SegmentLink> segment_link;
    std::vector<ChapterDisplay> displays;
    std::vector<MatroskaChapter> nested;
    bool is_hidden = false;
    bool is_enabled = true;
};

struct TimelinePart {
    std::int64_t timeline_start = 0;
    std::int64_t source_start = 0;
    std::int64_t source_end = 0;
    bool operator==(const TimelinePart&) const = default;
};

struct ChapterMarker {
    std::vector<ChapterDisplay> displays;
    std::int64_t position = 0;
};

enum class SkipReason : std::uint8_t { LinkedSegment, NoUsableEnd, PastSegmentEnd, TimelineOverflow };

struct SkippedChapter {
    std::optional<std::uint64_t> uid;
    SkipReason reason = SkipReason::NoUsableEnd;
    std::optional<SegmentLink> link;  // LinkedSegment: the segment it names
    std::int64_t timeline_end = 0;    // the timeline's end when it was skipped
};

struct ChapterTimeline {
    std::optional<std::int64_t> segment_duration;  // chapters are clipped to it
    std::vector<TimelinePart> parts;
    std::vector<ChapterMarker> markers;
    std::vector<SkippedChapter> skipped;
    std::optional<SegmentUid> current_segment_id;
    std::int64_t last_placed_start = 0;
    bool collects_markers = true;

    std::int64_t current_end() const;
};

struct Placement {
    bool is_placed = false;
    std::int64_t position = 0;  // on the timeline; meaningful when placed
};

// Places the chapters of one list (an edition's top level, or nested chapters); the result says
// whether any was placed and where the first one is.
Placement build_chapter_timeline(ChapterTimeline& timeline, std::span<const MatroskaChapter> chapters);
Placement add_chapter_span(ChapterTimeline& timeline, const MatroskaChapter& chapter);
void add_child_markers(ChapterTimeline& timeline, std::span<const MatroskaChapter> chapters, std::int64_t parent_start,
                       std::int64_t parent_position);
bool needs_parent_span(const ChapterTimeline& timeline, const MatroskaChapter& chapter);
void push_skipped_chapter(ChapterTimeline& timeline, std::optional<std::uint64_t> uid, SkipReason reason,
                          std::optional<SegmentLink> link = std::nullopt);

}  // namespace nuvra::input::matroska_chapters
