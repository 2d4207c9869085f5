#include <gtest/gtest.h>

#include <vector>

#include "app/render_loop/chapters/chapters.h"

namespace nuvra::app::render_loop::chapters {
namespace {

using namespace std::chrono_literals;

// Five untitled chapters a minute apart in a title of five minutes starting at 10 s.
ChapterList five_chapters() {
    std::vector<ffmpeg_util::ChapterEntry> entries;
    for (int i = 0; i < 5; ++i) entries.push_back({.start = MediaTime(10s) + MediaTime(std::chrono::minutes(i))});
    return build_chapter_list(entries, 10s, std::chrono::minutes(5));
}

TEST(Chapters, TheListForTheTimeBar) {
    std::vector<ffmpeg_util::ChapterEntry> entries{{.name = "Intro", .start = 2s}, {.start = 70s}, {.start = 400s}};
    const ChapterList list = build_chapter_list(entries, 10s, 100s);
    ASSERT_EQ(list.chapters.size(), 3u);
    EXPECT_EQ(list.chapters[0].start, MediaTime::zero());  // before the title's start: at its start
    EXPECT_EQ(list.chapters[1].label, "1:00  Chapter 2");
    EXPECT_FLOAT_EQ(list.chapters[1].bar_position, 0.6f);
    EXPECT_EQ(list.chapters[2].start, MediaTime(100s));  // past the end: at the end
    EXPECT_EQ(list.chapters[0].title, "Intro");
    EXPECT_EQ(build_chapter_list(entries, 0s, std::chrono::hours(2)).chapters[1].clock, "0:01:10");
}

TEST(Chapters, StepsBackAndForth) {
    const ChapterList list = five_chapters();
    const auto at = [](int seconds) { return MediaTime(10s) + MediaTime(std::chrono::seconds(seconds)); };
    const auto step = [&](MediaTime position, int direction) { return chapter_step_target(list, position, direction); };
    EXPECT_EQ(step(at(5), +1), (ChapterStep{1, at(60)}));
    EXPECT_EQ(chapter_toast_text(list, 1), "Chapter 2 (2/5)");
    EXPECT_EQ(step(at(182), -1), (ChapterStep{2, at(120)}));  // 2 s into chapter 4: chapter 3
    EXPECT_EQ(step(at(190), -1), (ChapterStep{3, at(180)}));  // 10 s into it: its start
    EXPECT_EQ(step(at(1), -1), (ChapterStep{0, at(0)}));      // the first chapter starts the title
    EXPECT_FALSE(step(at(250), +1));                          // after the last: nothing
    // A first chapter that starts later than the title: nothing before it to go back to.
    const std::vector<ffmpeg_util::ChapterEntry> late{{.start = 30s}, {.start = 90s}};
    EXPECT_FALSE(chapter_step_target(build_chapter_list(late, 0s, 120s), 31s, -1));
}

TEST(Chapters, QuickPressesKeepSteppingWhileTheSeekRuns) {
    const ChapterList list = five_chapters();
    ChapterStepper stepper;
    const auto t0 = ChapterStepper::Clock::now();
    // The playing position stays at 15 s: the first seek has not landed yet.
    EXPECT_EQ(stepper.step(list, 15s, +1, t0)->index, 1u);
    EXPECT_EQ(stepper.step(list, 15s, +1, t0 + 300ms)->index, 2u);
    EXPECT_EQ(stepper.step(list, 15s, +1, t0 + 600ms)->index, 3u);
    // Over a second later the position counts again.
    EXPECT_EQ(stepper.step(list, 15s, +1, t0 + 1700ms)->index, 1u);
}

}  // namespace
}  // namespace nuvra::app::render_loop::chapters
