#include "app/render_loop/playback/animated.h"

#include <gtest/gtest.h>

namespace nuvra::app::render_loop::playback {
namespace {

using namespace std::chrono_literals;
using Clock = AnimatedClock::Clock;

MediaTime ms(std::int64_t v) { return MediaTime(v * 10'000); }

// Three frames of 100, 200 and 300 ms: a run of 600 ms.
AnimatedClock three_frames(Clock::time_point t0) { return AnimatedClock({ms(0), ms(100), ms(300)}, ms(600), t0); }

TEST(AnimatedClock, PlaysItsFramesByTheirStartsAndRepeats) {
    const Clock::time_point t0{};
    AnimatedClock clock = three_frames(t0);
    struct Case {
        std::chrono::milliseconds at;
        std::optional<std::size_t> shown;
    };
    const Case cases[] = {{50ms, std::nullopt}, {100ms, 1}, {299ms, std::nullopt}, {300ms, 2}, {600ms, 0}, {700ms, 1}};
    for (const Case& c : cases) EXPECT_EQ(clock.on_frame(t0 + c.at, {}).show, c.shown) << c.at.count() << " ms";
    EXPECT_EQ(clock.shown_index(), 4u);  // the second run's second frame
}

TEST(AnimatedClock, RunsAtThePlaybackSpeedFromWhereItStoodWhenTheSpeedChanged) {
    const Clock::time_point t0{};
    AnimatedClock clock = three_frames(t0);
    clock.on_frame(t0 + 50ms, {});
    EXPECT_EQ(clock.on_frame(t0 + 60ms, {.speed_permille = 2000}).show, std::nullopt);  // at 60 ms
    EXPECT_EQ(clock.on_frame(t0 + 80ms, {.speed_permille = 2000}).show, 1u);             // 60 + 2 x 20 = 100 ms
    EXPECT_EQ(clock.position(t0 + 180ms), ms(300));
}

TEST(AnimatedClock, SeeksReDeriveTheFrameAndPausedSeeksStandAtItsStart) {
    const Clock::time_point t0{};
    AnimatedClock clock = three_frames(t0);
    // 2 runs and 350 ms: the third frame of the third run.
    EXPECT_EQ(clock.on_frame(t0, {.seek_to = ms(1550)}).show, 2u);
    EXPECT_EQ(clock.shown_index(), 8u);
    clock.on_frame(t0 + 10ms, {.paused = true});
    EXPECT_EQ(clock.on_frame(t0 + 20ms, {.paused = true, .seek_delta = -ms(1450)}).show, 1u);
    EXPECT_EQ(clock.position(t0 + 5s), ms(100)) << "paused at the start of the frame that holds the target";
    EXPECT_EQ(clock.on_frame(t0 + 30ms, {.paused = true, .seek_delta = -ms(5000)}).show, 0u) << "not before the start";
}

TEST(AnimatedClock, StepsPauseFirstThenWalkFramesAcrossRunsAndNotBeforeTheFirst) {
    const Clock::time_point t0{};
    AnimatedClock clock = three_frames(t0);
    clock.on_frame(t0 + 700ms, {});  // frame 1 of the second run, global 4
    const AnimatedFrame asked = clock.on_frame(t0 + 710ms, {.frame_steps = -2});
    EXPECT_TRUE(asked.pause);
    EXPECT_EQ(clock.on_frame(t0 + 720ms, {.paused = true}).show, 2u);  // global 2: the first run's last frame
    EXPECT_EQ(clock.shown_index(), 2u);
    EXPECT_EQ(clock.on_frame(t0 + 730ms, {.paused = true, .frame_steps = 3}).show, 2u);  // global 5
    EXPECT_EQ(clock.shown_index(), 5u);
    clock.on_frame(t0 + 740ms, {.paused = true, .frame_steps = -50});
    EXPECT_EQ(clock.shown_index(), 0u);
    EXPECT_EQ(clock.position(t0 + 9s), MediaTime::zero());
}

}  // namespace
}  // namespace nuvra::app::render_loop::playback
