// The media session read from the shared window state and the watcher's rule for publishing again.
#include <gtest/gtest.h>

#include "native/shell/media_session.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell::test {
namespace {

constexpr std::int64_t kSecondUs = 1'000'000;

TEST(MediaSession, SnapshotOfTheSharedState) {
    EXPECT_EQ(read_media_session(nullptr).status, MediaStatus::NoMedia);
    EXPECT_EQ(read_media_session(nullptr).rate, 1.0);

    SharedWindowState state;
    MediaSessionSnapshot empty = read_media_session(&state);
    EXPECT_EQ(empty.timeline, MediaTimeline::NoMedia);
    EXPECT_EQ(empty.status, MediaStatus::NoMedia);
    const PublishedMediaState closed = published_state_of(empty, 0);
    EXPECT_FALSE(closed.stop_enabled);
    EXPECT_FALSE(closed.duration_known);

    state.now_playing.set(NowPlaying{.title = "https://user:secret@example.com/v.mkv?token=abc", .item = 4});
    state.playback.duration = std::chrono::seconds(90);
    state.playback.playlist_len = 1;
    state.playback.pause_applies = true;
    state.playback.volume = 0.5f;
    state.playback.muted = true;
    state.playback.cannot_pause = true;  // a live source shows its duration but no seek range
    state.playback.speed_permille = 1125;  // halfway between 1.0 and 1.25
    MediaSessionSnapshot live = read_media_session(&state);
    EXPECT_EQ(live.timeline, MediaTimeline::DurationKnown);
    EXPECT_EQ(live.duration_us, 90 * kSecondUs);
    EXPECT_EQ(live.status, MediaStatus::Playing);
    EXPECT_EQ(live.rate, 1.0);
    EXPECT_EQ(live.volume, 0.0);
    EXPECT_FALSE(live.seekable);
    ASSERT_TRUE(live.title);
    EXPECT_EQ(live.title->find("secret"), std::string::npos) << *live.title;
    EXPECT_EQ(live.title->find("abc"), std::string::npos) << *live.title;
    const PublishedMediaState shown = published_state_of(live, 200 * kSecondUs);
    EXPECT_FALSE(shown.next_enabled);  // one playlist entry
    EXPECT_FALSE(shown.seek_range);
    EXPECT_EQ(shown.position_us, 90 * kSecondUs);  // clamped to the duration
    EXPECT_TRUE(shown.play_enabled && shown.pause_enabled && shown.stop_enabled);

    state.playback.paused = true;
    EXPECT_EQ(read_media_session(&state).status, MediaStatus::Paused);
}

TEST(MediaSession, RatesSnapWithTiesGoingDown) {
    for (const auto& [permille, rate] : std::initializer_list<std::pair<std::uint32_t, double>>{
             {1000, 1.0}, {1050, 1.0}, {1125, 1.0}, {1200, 1.25}, {0, 0.25}, {3500, 3.0}, {3600, 4.0}, {9000, 4.0}})
        EXPECT_EQ(snap_rate(permille), rate) << permille;
}

MediaSessionSnapshot playing(std::int64_t item = 1) {
    MediaSessionSnapshot s;
    s.timeline = MediaTimeline::DurationKnown;
    s.duration_us = 600 * kSecondUs;
    s.item = item;
    s.title = "clip.mkv";
    s.play_pause_available = true;
    s.seekable = true;
    s.status = MediaStatus::Playing;
    return s;
}

TEST(MediaSession, WatchPublishesOnlyOnVisibleChangeOrJump) {
    struct Step {
        const char* what;
        MediaSessionSnapshot now;
        std::int64_t position_us;
        bool publish, jumped;
    };
    MediaSessionSnapshot paused = playing();
    paused.status = MediaStatus::Paused;
    MediaSessionSnapshot faster = playing();
    faster.rate = 1.25;
    MediaSessionSnapshot same_title_new_item = playing(2);
    const std::int64_t q = kSecondUs / 4;  // each check comes 250 ms after the last
    const std::vector<Step> steps{
        {"playing on", playing(), 10 * kSecondUs + q, false, false},
        {"a drift of one second", playing(), 11 * kSecondUs + 2 * q, false, false},
        {"a seek of two seconds", playing(), 13 * kSecondUs + 3 * q, true, true},
        {"pausing", paused, 14 * kSecondUs, true, false},
        {"staying paused", paused, 14 * kSecondUs, false, false},
        {"a seek while paused", paused, 16 * kSecondUs + 1, true, true},
        {"resuming", playing(), 16 * kSecondUs + 1, true, false},
        {"a faster rate", faster, 16 * kSecondUs + q + 1, true, false},
        {"another file with the same title", same_title_new_item, 0, true, false},
        {"nothing new", same_title_new_item, q, false, false},
    };
    MediaSessionWatch watch(playing(), 10 * kSecondUs);
    for (const Step& step : steps) {
        const MediaSessionWatch::Verdict verdict = watch.check(step.now, step.position_us, q);
        EXPECT_EQ(verdict.publish, step.publish) << step.what;
        EXPECT_EQ(verdict.jumped, step.jumped) << step.what;
    }
}

TEST(MediaSession, WatchSaturatesAtTheEndsOfTime) {
    MediaSessionWatch watch(playing(), std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_FALSE(watch.check(playing(), std::numeric_limits<std::int64_t>::max(), kSecondUs).publish);
    EXPECT_TRUE(watch.check(playing(), std::numeric_limits<std::int64_t>::min(), kSecondUs).jumped);
}

}  // namespace
}  // namespace nuvra::native::shell::test
