#include "app/render_loop/playback_watch/playback_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::app::render_loop::playback_watch {
namespace {

const Clock::time_point kStart{};
constexpr auto kFrame = 16667us;

struct Seen {
    StallEvent::Kind kind;
    float seconds;
    Clock::duration at;
};

// Runs frames at 60 a second from `from` to `to`, a new picture on the frames `picture` accepts.
template <class Picture>
void run(StallWatch& watch, std::vector<Seen>& seen, Clock::duration from, Clock::duration to, bool playing,
         Picture picture) {
    for (Clock::duration t = from; t < to; t += kFrame)
        if (const auto event = watch.on_frame(kStart + t, playing, picture(t))) seen.push_back({event->kind, event->seconds, t});
}

TEST(StallWatch, ATwelveSecondStallIsReportedTwiceThenRecoversOnce) {
    StallWatch watch(kStart);
    std::vector<Seen> seen;
    run(watch, seen, 0s, 2s, true, [](Clock::duration) { return true; });
    ASSERT_TRUE(seen.empty());
    // The last picture at about 2 s; the next one at 14 s.
    run(watch, seen, 2s, 14s, true, [](Clock::duration) { return false; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, StallEvent::Kind::Stalled);
    EXPECT_GT(seen[0].seconds, 5.0f);
    EXPECT_LT(seen[0].seconds, 5.05f);
    EXPECT_EQ(seen[1].kind, StallEvent::Kind::Stalled);
    EXPECT_NEAR(seen[1].seconds, 10.0f, 0.05f);
    EXPECT_GE(seen[1].at - seen[0].at, kStallRepeat);
    EXPECT_TRUE(watch.is_stalled());
    const auto flowing = watch.on_frame(kStart + 14s, true, true);
    ASSERT_TRUE(flowing);
    EXPECT_EQ(flowing->kind, StallEvent::Kind::Flowing);
    EXPECT_EQ(flowing_line(flowing->seconds), "video frames flowing again after 12.0 s stall");
    EXPECT_FALSE(watch.on_frame(kStart + 14s + kFrame, true, true));
}

TEST(StallWatch, FiveSecondsExactlyIsNoStall) {
    StallWatch watch(kStart);
    EXPECT_FALSE(watch.on_frame(kStart + 5s, true, false));
    EXPECT_TRUE(watch.on_frame(kStart + 5s + 1ms, true, false));
}

TEST(StallWatch, PausedTimeNeverCountsAsAStall) {
    StallWatch watch(kStart);
    std::vector<Seen> seen;
    run(watch, seen, 0s, 20s, false, [](Clock::duration) { return false; });
    // Resumed: the wait counts from the resume, not from the last picture before the pause.
    run(watch, seen, 20s, 24s, true, [](Clock::duration) { return false; });
    EXPECT_TRUE(seen.empty());
    run(watch, seen, 24s, 26s, true, [](Clock::duration) { return false; });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].seconds, 5.0f, 0.05f);
}

TEST(DeviceWatch, FailuresBusySpellsAndSwitchesGiveTheirNotices) {
    using enum DeviceNotice;
    const DeviceState working{}, reopening{.is_reopening = true}, busy{.is_reopening = true, .is_busy = true};
    DeviceState switching = reopening;
    switching.switches = 1;
    DeviceState switched = working;
    switched.switches = 1;
    struct Step {
        DeviceState device;
        std::optional<DeviceNotice> notice;
    };
    const std::vector<Step> steps{
        {working, std::nullopt},
        {reopening, Lost},  {reopening, std::nullopt}, {working, Restored},     {working, std::nullopt},
        {reopening, Lost},  {working, Restored},                                // a second failure is announced again
        {busy, Busy},       {busy, std::nullopt},      {working, Restored},     // once per busy spell
        {busy, Busy},       {reopening, Lost},         {working, Restored},     // busy, then lost
        {switching, std::nullopt}, {switched, std::nullopt},                     // a move to another device
        {switching, Lost},                                                      // then a failure there
    };
    DeviceWatch watch;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(watch.on_frame(steps[i].device), steps[i].notice) << "step " << i;
}

TEST(StallLine, BothSidesAreDescribed) {
    const VideoFacts video{.clock = MediaTime(12'345'678), .queue = 3, .next_due = MediaTime(-19'999),
                           .last_decoded = std::nullopt, .frames_total = 301, .audio_lag_ms = -20};
    EXPECT_EQ(stall_line(5.04f, video, std::nullopt),
              "video stalled for 5.0 s while playing: clock=1234 ms, queue=3, next_due=-1 ms, last_decoded=none ms, "
              "frames_total=301, audio_lag=-20 ms | audio: none");
    SoundFacts sound{.clock = MediaTime(12'000'000), .anchor = MediaTime(10'000'000), .frames_played = 96000,
                     .frames_written = 100800, .lead_in = MediaTime(1'000'000), .is_ended = false, .is_fed = true};
    EXPECT_EQ(stall_line(10.0f, video, sound).substr(stall_line(10.0f, video, sound).find("| audio: ")),
              "| audio: clock=1200 ms anchor=1000 ms frames_real=96000/100800 lead_in=100 ms eos=false fed=true");
    sound.lead_in.reset();
    EXPECT_NE(stall_line(10.0f, video, sound).find("frames_real=96000/100800 eos=false"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::app::render_loop::playback_watch
