#include "app/render_loop/file_commits/file_commits.h"

#include <gtest/gtest.h>

namespace nuvra::app::render_loop::file_commits {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kStart{};

// A value that moves every frame is written once, the settle time after its last movement.
TEST(SettledChoice, ADragIsWrittenOnceAfterItSettles) {
    SettledChoice<float> choice;
    choice.restart(0.0f);
    int writes = 0;
    Clock::time_point written_at{};
    float written = 0;
    // Two seconds of dragging at 60 frames a second, then the value holds for a second.
    for (int frame = 0; frame < 180; ++frame) {
        const Clock::time_point now = kStart + frame * 16667us;
        const float value = frame < 120 ? 0.001f * static_cast<float>(frame) : 0.119f;
        if (const auto settled = choice.observe(value, now)) {
            ++writes;
            written_at = now;
            written = *settled;
        }
    }
    EXPECT_EQ(writes, 1);
    EXPECT_FLOAT_EQ(written, 0.119f);
    const Clock::time_point last_change = kStart + 119 * 16667us;
    EXPECT_GE(written_at - last_change, kSettleTime);
    EXPECT_LT(written_at - last_change, kSettleTime + 17ms);
}

TEST(SettledChoice, SmallMovesDoNotCountUntilTheyAddUp) {
    SettledChoice<float> choice;
    choice.restart(0.1f);
    EXPECT_FALSE(choice.observe(0.10005f, kStart));
    EXPECT_FALSE(choice.is_pending());
    EXPECT_FALSE(choice.observe(0.10005f, kStart + 1s));
    // Against the value last seen (0.1), not the last frame's: the drift counts once it passes 1e-4.
    EXPECT_FALSE(choice.observe(0.10015f, kStart + 2s));
    EXPECT_TRUE(choice.is_pending());
    EXPECT_FALSE(choice.observe(0.10015f, kStart + 2s + 299ms));
    const auto settled = choice.observe(0.10015f, kStart + 2s + 300ms);
    ASSERT_TRUE(settled);
    EXPECT_FLOAT_EQ(*settled, 0.10015f);
    EXPECT_FALSE(choice.observe(0.10015f, kStart + 5s));  // written once
}

TEST(SettledChoice, ARestartDropsWhatWasPending) {
    SettledChoice<float> choice;
    choice.restart(0.0f);
    EXPECT_FALSE(choice.observe(0.05f, kStart));
    choice.restart(0.05f);  // another file shown with its own value
    EXPECT_FALSE(choice.is_pending());
    EXPECT_FALSE(choice.observe(0.05f, kStart + 1s));
}

TEST(SettledChoice, AnyFieldOfTheViewOverridesIsAChange) {
    using input::persist::ViewOverride;
    const ViewOverride base;
    ViewOverride gap = base, offset = base, subtitle = base, swap = base, backdrop = base;
    gap.eye_gap_lines = 2;
    offset.eye_gap_offset = -1;
    subtitle.subtitle_offset_ms = 40;
    swap.swap_eyes = false;  // chosen, even as "no": differs from not chosen
    backdrop.backdrop = settings::TransparencyBackdrop{};
    for (const ViewOverride& changed : {gap, offset, subtitle, swap, backdrop}) {
        SettledChoice<ViewOverride> choice;
        choice.restart(base);
        EXPECT_FALSE(choice.observe(changed, kStart));
        EXPECT_TRUE(choice.observe(changed, kStart + kSettleTime).has_value());
    }
    EXPECT_FALSE(differs(base, base));
}

TEST(FileCommits, ANewOpenOfTheSameFileStartsAgain) {
    FileCommits commits;
    EXPECT_TRUE(commits.follow("/m/a.mkv", 1));
    EXPECT_FALSE(commits.follow("/m/a.mkv", 1));
    EXPECT_TRUE(commits.follow("/m/a.mkv", 2));
    EXPECT_TRUE(commits.follow("/m/b.mkv", 2));
    commits.forget();
    EXPECT_TRUE(commits.follow("/m/b.mkv", 2));
}

}  // namespace
}  // namespace nuvra::app::render_loop::file_commits
