#include "input/matroska_chapters/timeline.h"

#include <algorithm>
#include <limits>

namespace nuvra::input::matroska_chapters {
namespace {

constexpr std::int64_t kContinuationWindow = 1'000'000;  // 0.1 s

bool has_usable_end(const MatroskaChapter& c) { return c.end && *c.end >= c.start; }

bool is_local(const ChapterTimeline& timeline, const MatroskaChapter& c) {
    if (!c.segment_link) return true;
    if (c.segment_link->edition_uid) return false;
    return timeline.current_segment_id && *timeline.current_segment_id == c.segment_link->segment_uid;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                         : std::numeric_limits<std::int64_t>::min();
    return out;
}

void markers_below(ChapterTimeline& timeline, std::span<const MatroskaChapter> chapters, std::int64_t parent_start,
                   std::int64_t parent_position, std::int64_t end) {
    for (const MatroskaChapter& c : chapters) {
        if (!c.is_enabled) continue;
        if (timeline.collects_markers && !c.is_hidden) {
            std::int64_t offset = 0;
            if (__builtin_sub_overflow(c.start, parent_start, &offset)) offset = c.start > parent_start
                                                                                     ? std::numeric_limits<std::int64_t>::max()
                                                                                     : 0;
            const std::int64_t position = std::min(saturating_add(parent_position, std::max<std::int64_t>(0, offset)), end);
            timeline.markers.push_back(ChapterMarker{c.displays, position});
        }
        markers_below(timeline, c.nested, parent_start, parent_position, end);
    }
}

}  // namespace

std::int64_t ChapterTimeline::current_end() const {
    if (parts.empty()) return 0;
    const TimelinePart& last = parts.back();
    return last.timeline_start + (last.source_end - last.source_start);
}

void push_skipped_chapter(ChapterTimeline& timeline, std::optional<std::uint64_t> uid, SkipReason reason,
                          std::optional<SegmentLink> link) {
    timeline.skipped.push_back(SkippedChapter{uid, reason, std::move(link), timeline.current_end()});
}

bool needs_parent_span(const ChapterTimeline& timeline, const MatroskaChapter& chapter) {
    if (!chapter.is_enabled || !is_local(timeline, chapter)) return false;
    if (chapter.nested.empty()) return !has_usable_end(chapter);
    return std::ranges::any_of(chapter.nested, [&](const MatroskaChapter& c) { return needs_parent_span(timeline, c); });
}

Placement add_chapter_span(ChapterTimeline& timeline, const MatroskaChapter& chapter) {
    const std::int64_t current_end = timeline.current_end();
    if (!has_usable_end(chapter)) {
        push_skipped_chapter(timeline, chapter.uid, SkipReason::NoUsableEnd);
        return {false, current_end};
    }
    const std::int64_t start = chapter.start;
    if (*chapter.end == start) return {true, current_end};
    if (timeline.segment_duration && start >= *timeline.segment_duration) {
        push_skipped_chapter(timeline, chapter.uid, SkipReason::PastSegmentEnd);
        return {false, current_end};
    }
    const std::int64_t effective_end =
        timeline.segment_duration ? std::min(*chapter.end, *timeline.segment_duration) : *chapter.end;

    if (!timeline.parts.empty()) {
        TimelinePart& last = timeline.parts.back();
        std::int64_t gap = 0, offset = 0, position = 0;
        const bool is_near = !__builtin_sub_overflow(start, last.source_end, &gap) && gap >= -kContinuationWindow &&
                             gap <= kContinuationWindow;
        if (is_near && start >= timeline.last_placed_start && !__builtin_sub_overflow(start, last.source_start, &offset) &&
            !__builtin_add_overflow(last.timeline_start, offset, &position)) {
            last.source_end = std::max(last.source_end, effective_end);
            timeline.last_placed_start = start;
            return {true, position};
        }
    }
    std::int64_t length = 0, new_end = 0;
    if (__builtin_sub_overflow(effective_end, start, &length) || __builtin_add_overflow(length, current_end, &new_end)) {
        push_skipped_chapter(timeline, chapter.uid, SkipReason::TimelineOverflow);
        return {false, current_end};
    }
    timeline.parts.push_back(TimelinePart{current_end, start, effective_end});
    timeline.last_placed_start = start;
    return {true, current_end};
}

void add_child_markers(ChapterTimeline& timeline, std::span<const MatroskaChapter> chapters, std::int64_t parent_start,
                       std::int64_t parent_position) {
    markers_below(timeline, chapters, parent_start, parent_position, timeline.current_end());
}

Placement build_chapter_timeline(ChapterTimeline& timeline, std::span<const MatroskaChapter> chapters) {
    Placement first;
    for (const MatroskaChapter& chapter : chapters) {
        if (!chapter.is_enabled) continue;
        if (!is_local(timeline, chapter)) {
            push_skipped_chapter(timeline, chapter.uid, SkipReason::LinkedSegment, chapter.segment_link);
            continue;
        }
        const std::size_t marker_index = timeline.markers.size();
        Placement placed;
        if (chapter.nested.empty()) {
            placed = add_chapter_span(timeline, chapter);
        } else if (has_usable_end(chapter) && std::ranges::any_of(chapter.nested, [&](const MatroskaChapter& c) {
                       return needs_parent_span(timeline, c);
                   })) {
            placed = add_chapter_span(timeline, chapter);
            if (placed.is_placed) add_child_markers(timeline, chapter.nested, chapter.start, placed.position);
        } else {
            placed = build_chapter_timeline(timeline, chapter.nested);
        }
        if (!placed.is_placed) continue;
        if (timeline.collects_markers && !chapter.is_hidden) {
            timeline.markers.insert(timeline.markers.begin() + static_cast<std::ptrdiff_t>(marker_index),
                                    ChapterMarker{chapter.displays, placed.position});
        }
        if (!first.is_placed) first = placed;
    }
    return first;
}

}  // namespace nuvra::input::matroska_chapters
