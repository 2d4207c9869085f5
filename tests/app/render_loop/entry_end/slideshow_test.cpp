#include "app/render_loop/entry_end/slideshow.h"

#include <gtest/gtest.h>

namespace nuvra::app::render_loop::entry_end {
namespace {

using namespace std::chrono_literals;
using Clock = SlideshowTimer::Clock;

const SlideshowFacts kStillInList{.picture = true, .playlist_len = 3};

// Runs frames every `step` from t0 and gives the time of the first frame that ended the entry.
std::optional<Clock::duration> ends_after(SlideshowTimer& timer, std::uint32_t interval_ms, const SlideshowFacts& facts,
                                          Clock::duration step = 16ms, Clock::duration limit = 20s) {
    const Clock::time_point t0{};
    for (Clock::duration t{}; t <= limit; t += step)
        if (timer.on_frame(t0 + t, interval_ms, facts)) return t;
    return std::nullopt;
}

TEST(Slideshow, APictureInAListEndsOnceAfterTheIntervalCountedFromItsFirstFrame) {
    SlideshowTimer timer;
    const auto ended = ends_after(timer, 3000, kStillInList, 100ms);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, 3000ms);
    EXPECT_FALSE(timer.on_frame(Clock::time_point{} + 3100ms, 3000, kStillInList));  // once only
    timer.restart();  // the next entry counts from its own first frame
    EXPECT_EQ(ends_after(timer, 3000, kStillInList, 100ms), 3000ms);
}

TEST(Slideshow, DoesNotRunWhereItDoesNotApply) {
    struct Case {
        const char* name;
        std::uint32_t interval_ms;
        SlideshowFacts facts;
    };
    const Case cases[] = {
        {"slideshow off", 0, kStillInList},
        {"a list of one", 3000, {.picture = true, .playlist_len = 1}},
        {"not a picture", 3000, {.picture = false, .playlist_len = 3}},
        {"with sound", 3000, {.picture = true, .playlist_len = 3, .has_audio = true}},
        {"in the editor", 3000, {.picture = true, .playlist_len = 3, .editor_open = true}},
    };
    for (const Case& c : cases) {
        SlideshowTimer timer;
        EXPECT_FALSE(ends_after(timer, c.interval_ms, c.facts)) << c.name;
    }
}

TEST(Slideshow, AnAnimationLongerThanTheIntervalRunsOnceThrough) {
    SlideshowTimer timer;
    SlideshowFacts animated = kStillInList;
    animated.animation = MediaTime(std::chrono::seconds(5));
    EXPECT_EQ(ends_after(timer, 3000, animated, 100ms), 5000ms);
    timer.restart();
    animated.animation = MediaTime(std::chrono::milliseconds(500));
    EXPECT_EQ(ends_after(timer, 3000, animated, 100ms), 3000ms);
}

TEST(Slideshow, TimeWhileTheEditorIsOpenIsNotCounted) {
    SlideshowTimer timer;
    const Clock::time_point t0{};
    SlideshowFacts editing = kStillInList;
    editing.editor_open = true;
    EXPECT_FALSE(timer.on_frame(t0, 3000, kStillInList));
    EXPECT_FALSE(timer.on_frame(t0 + 2s, 3000, kStillInList));
    EXPECT_FALSE(timer.on_frame(t0 + 2100ms, 3000, editing));
    EXPECT_FALSE(timer.on_frame(t0 + 60s, 3000, editing));
    EXPECT_FALSE(timer.on_frame(t0 + 60s + 900ms, 3000, kStillInList));  // the editor's minute is not counted
    EXPECT_TRUE(timer.on_frame(t0 + 61s + 100ms, 3000, kStillInList));
}

}  // namespace
}  // namespace nuvra::app::render_loop::entry_end
