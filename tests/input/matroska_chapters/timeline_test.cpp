// Ordered-edition timelines from chapter trees.
#include <gtest/gtest.h>

#include "input/matroska_chapters/timeline.h"

namespace nuvra::input::matroska_chapters {
namespace {

constexpr std::int64_t kSecond = 10'000'000;

MatroskaChapter chapter(double start_s, std::optional<double> end_s, std::string title = {}) {
    MatroskaChapter c;
    c.start = static_cast<std::int64_t>(start_s * kSecond);
    if (end_s) c.end = static_cast<std::int64_t>(*end_s * kSecond);
    c.displays = {ChapterDisplay{std::move(title), "eng"}};
    return c;
}

std::vector<std::int64_t> positions(const ChapterTimeline& t) {
    std::vector<std::int64_t> out;
    for (const auto& m : t.markers) out.push_back(m.position);
    return out;
}

TEST(ChapterTimeline, ContinuationsGapsAndNewParts) {
    ChapterTimeline t;
    const std::vector chapters = {chapter(0, 10), chapter(10, 20), chapter(30, 40)};
    const Placement first = build_chapter_timeline(t, chapters);
    EXPECT_TRUE(first.is_placed);
    EXPECT_EQ(t.parts, (std::vector<TimelinePart>{{0, 0, 20 * kSecond}, {20 * kSecond, 30 * kSecond, 40 * kSecond}}));
    EXPECT_EQ(positions(t), (std::vector<std::int64_t>{0, 10 * kSecond, 20 * kSecond}));

    ChapterTimeline near;
    build_chapter_timeline(near, std::vector{chapter(0, 10), chapter(10.05, 20), chapter(20.2, 30), chapter(20.1, 25)});
    ASSERT_EQ(near.parts.size(), 3u);  // 0.05 s continues; 0.2 s opens a part; an earlier start never continues
    EXPECT_EQ(near.parts[0].source_end, 20 * kSecond);
}

TEST(ChapterTimeline, SkippedChaptersAndClipping) {
    ChapterTimeline t;
    t.segment_duration = 60 * kSecond;
    MatroskaChapter linked = chapter(0, 5);
    linked.segment_link = SegmentLink{SegmentUid{1}, std::nullopt};
    const std::vector chapters = {chapter(0, std::nullopt), linked, chapter(50, 70), chapter(60, 65), chapter(65, 65)};
    build_chapter_timeline(t, chapters);
    ASSERT_EQ(t.skipped.size(), 3u);
    EXPECT_EQ(t.skipped[0].reason, SkipReason::NoUsableEnd);
    EXPECT_EQ(t.skipped[1].reason, SkipReason::LinkedSegment);
    EXPECT_EQ(t.skipped[1].link, linked.segment_link);
    EXPECT_EQ(t.skipped[2].reason, SkipReason::PastSegmentEnd);
    EXPECT_EQ(t.skipped[2].timeline_end, 10 * kSecond);
    EXPECT_EQ(t.parts, (std::vector<TimelinePart>{{0, 50 * kSecond, 60 * kSecond}}));
    EXPECT_EQ(positions(t), (std::vector<std::int64_t>{0, 10 * kSecond}));  // the zero-length one at the end

    ChapterTimeline current;
    current.current_segment_id = SegmentUid{1};
    build_chapter_timeline(current, std::vector{linked});
    EXPECT_EQ(current.parts.size(), 1u);  // linked to the segment being played: local
}

TEST(ChapterTimeline, ParentSpanMarksNestedChaptersAndHiddenOrDisabledOnes) {
    MatroskaChapter parent = chapter(100, 160, "parent");
    parent.nested = {chapter(110, std::nullopt, "a"), chapter(130, std::nullopt, "b")};
    MatroskaChapter hidden = chapter(200, 210);
    hidden.is_hidden = true;
    MatroskaChapter disabled = chapter(300, 310);
    disabled.is_enabled = false;
    disabled.nested = {chapter(300, 305)};
    ChapterTimeline t;
    build_chapter_timeline(t, std::vector{parent, hidden, disabled});
    EXPECT_EQ(t.parts, (std::vector<TimelinePart>{{0, 100 * kSecond, 160 * kSecond},
                                                  {60 * kSecond, 200 * kSecond, 210 * kSecond}}));
    ASSERT_EQ(t.markers.size(), 3u);
    EXPECT_EQ(t.markers[0].displays[0].title, "parent");
    EXPECT_EQ(positions(t), (std::vector<std::int64_t>{0, 10 * kSecond, 30 * kSecond}));
    EXPECT_TRUE(t.skipped.empty());
}

}  // namespace
}  // namespace nuvra::input::matroska_chapters
