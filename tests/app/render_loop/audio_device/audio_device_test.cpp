// The device watch's verdicts: the notice for each kind of switch, the per-device delay, the
// silent first endpoint, one look per change of the counter, and when a rebuild is due.
#include <gtest/gtest.h>

#include "app/render_loop/audio_device/audio_device.h"

namespace nuvra::app::render_loop::audio_device {
namespace {

using audio::endpoint::EndpointEntry;
using audio::endpoint::EndpointsSnapshot;

const EndpointEntry kSpeakers{"speakers", "Speakers"};
const EndpointEntry kHeadphones{"phones", "Headphones"};
const EndpointEntry kUnnamed{"hdmi", ""};

EndpointsSnapshot snapshot_of(std::vector<EndpointEntry> listed, EndpointEntry default_endpoint,
                              std::optional<std::string> picked = std::nullopt, std::string picked_name = {}) {
    EndpointsSnapshot s{.endpoints = std::move(listed), .default_endpoint = default_endpoint, .picked_id = picked,
                        .picked_name = std::move(picked_name), .resolved = default_endpoint};
    if (picked)
        for (const EndpointEntry& e : s.endpoints)
            if (e.id == *picked) s.resolved = e;
    return s;
}

settings::AudioSettings with_lags(std::int32_t global, std::map<std::string, std::int32_t> per_device) {
    settings::AudioSettings audio;
    audio.audio_lag_ms = global;
    for (const auto& [id, lag] : per_device) audio.audio_devices[id] = {.name = id, .lag_ms = lag};
    return audio;
}

TEST(AudioDeviceFollow, EachKindOfSwitchGetsItsNotice) {
    struct Case {
        const char* what;
        EndpointsSnapshot before, after;
        settings::AudioSettings audio;
        std::optional<DeviceNotice> notice;
    };
    const Case cases[] = {
        {"named device, same delay", snapshot_of({kSpeakers}, kSpeakers), snapshot_of({kSpeakers, kHeadphones}, kHeadphones),
         with_lags(0, {}), DeviceNotice{"toast.audioDeviceSwitched", "Headphones", ""}},
        {"unnamed device, same delay", snapshot_of({kSpeakers}, kSpeakers), snapshot_of({kSpeakers, kUnnamed}, kUnnamed),
         with_lags(0, {}), DeviceNotice{"toast.audioDeviceSwitchedUnknown", "", ""}},
        {"named device with its own delay", snapshot_of({kSpeakers}, kSpeakers),
         snapshot_of({kSpeakers, kHeadphones}, kHeadphones), with_lags(0, {{"phones", 80}}),
         DeviceNotice{"toast.audioDeviceLag", "Headphones", "80 ms"}},
        {"unnamed device with its own delay", snapshot_of({kSpeakers}, kSpeakers), snapshot_of({kSpeakers, kUnnamed}, kUnnamed),
         with_lags(20, {{"hdmi", -40}}), DeviceNotice{"toast.audioDeviceLagUnknown", "", "-40 ms"}},
        {"picked device unplugged", snapshot_of({kSpeakers, kHeadphones}, kSpeakers, "phones", "Headphones"),
         snapshot_of({kSpeakers}, kSpeakers, "phones", "Headphones"), with_lags(0, {}),
         DeviceNotice{"toast.audioDeviceFallback", "Headphones", ""}},
        {"picked device unplugged, default has another delay",
         snapshot_of({kSpeakers, kHeadphones}, kSpeakers, "phones", "Headphones"),
         snapshot_of({kSpeakers}, kSpeakers, "phones", "Headphones"), with_lags(0, {{"phones", 80}}),
         DeviceNotice{"toast.audioDeviceFallbackLag", "Headphones", "0 ms"}},
        {"the same device listed again", snapshot_of({kSpeakers}, kSpeakers), snapshot_of({kSpeakers, kHeadphones}, kSpeakers),
         with_lags(0, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFollow follow;
        ASSERT_TRUE(follow.check(1, c.before, c.audio, true));
        const auto verdict = follow.check(2, c.after, c.audio, true);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->notice, c.notice);
        EXPECT_EQ(rebuild_due(verdict, true, false), c.notice.has_value());
    }
}

TEST(AudioDeviceFollow, FirstEndpointIsTakenInSilently) {
    DeviceFollow follow;
    const auto first = follow.check(1, snapshot_of({kSpeakers}, kSpeakers), with_lags(0, {}), true);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->endpoint_changed);
    EXPECT_FALSE(first->notice);
    EXPECT_FALSE(rebuild_due(first, true, false));
}

TEST(AudioDeviceFollow, LooksOncePerCounterChange) {
    DeviceFollow follow;
    const auto audio = with_lags(0, {});
    ASSERT_TRUE(follow.check(5, snapshot_of({kSpeakers}, kSpeakers), audio, true));
    // The table changed but the counter did not: nothing is looked at until it moves.
    EXPECT_FALSE(follow.check(5, snapshot_of({kHeadphones}, kHeadphones), audio, true));
    const auto moved = follow.check(6, snapshot_of({kHeadphones}, kHeadphones), audio, true);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->endpoint_changed);
}

TEST(AudioDeviceFollow, WithoutPlayerOnlyADelayChangeIsTold) {
    DeviceFollow follow;
    const auto audio = with_lags(0, {{"phones", 80}});
    ASSERT_TRUE(follow.check(1, snapshot_of({kSpeakers, kUnnamed}, kSpeakers), audio, false));
    const auto same_delay = follow.check(2, snapshot_of({kSpeakers, kUnnamed}, kUnnamed), audio, false);
    ASSERT_TRUE(same_delay);
    EXPECT_TRUE(same_delay->endpoint_changed);
    EXPECT_FALSE(same_delay->notice);
    EXPECT_FALSE(rebuild_due(same_delay, false, false));
    const auto other_delay = follow.check(3, snapshot_of({kHeadphones, kUnnamed}, kHeadphones), audio, false);
    ASSERT_TRUE(other_delay);
    EXPECT_TRUE(other_delay->lag_changed);
    EXPECT_EQ(other_delay->lag_ms, 80);
    ASSERT_TRUE(other_delay->notice);
    EXPECT_EQ(other_delay->notice->key, "toast.audioDeviceLag");
}

TEST(AudioDeviceFollow, TakesTheDevicesOwnPassthroughChoice) {
    DeviceFollow follow;
    settings::AudioSettings audio = with_lags(0, {});
    audio.audio_passthrough = false;
    audio.audio_devices["phones"] = {.name = "Headphones", .lag_ms = 0, .passthrough = true};
    ASSERT_TRUE(follow.check(1, snapshot_of({kSpeakers}, kSpeakers), audio, true));
    EXPECT_FALSE(follow.passthrough());
    const auto verdict = follow.check(2, snapshot_of({kSpeakers, kHeadphones}, kHeadphones), audio, true);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->passthrough);
    EXPECT_TRUE(follow.passthrough());
}

// A delay or passthrough choice changed in the settings counts at once for the device in force,
// whether it has an entry of its own or goes by the global values.
TEST(AudioDeviceFollow, ChoicesInForceFollowTheSettingsWithoutADeviceChange) {
    DeviceFollow follow;
    settings::AudioSettings audio = with_lags(0, {{"phones", 80}});
    EXPECT_EQ(follow.lag_in_force(audio), 0);  // no device seen yet: the global values
    ASSERT_TRUE(follow.check(1, snapshot_of({kSpeakers, kHeadphones}, kSpeakers), audio, true));
    audio.audio_lag_ms = 120;
    audio.audio_passthrough = true;
    EXPECT_EQ(follow.lag_in_force(audio), 120);
    EXPECT_TRUE(follow.passthrough_in_force(audio));
    ASSERT_TRUE(follow.check(2, snapshot_of({kSpeakers, kHeadphones}, kHeadphones), audio, true));
    EXPECT_EQ(follow.lag_in_force(audio), 80);
    EXPECT_FALSE(follow.passthrough_in_force(audio));
    audio.audio_devices["phones"].lag_ms = -30;
    EXPECT_EQ(follow.lag_in_force(audio), -30);
}

TEST(AudioDeviceFollow, PassthroughStateNotices) {
    using audio::BitstreamFormat;
    using audio::player::FallbackReason;
    using audio::player::PassthroughStatus;
    using Kind = PassthroughStatus::Kind;
    struct Case {
        PassthroughStatus status;
        std::optional<PassthroughNotice> notice;
    };
    const Case cases[] = {
        {{Kind::Off}, std::nullopt},
        {{Kind::NotEligible}, std::nullopt},
        {{Kind::Active, {48000, BitstreamFormat::DtsCore}}, PassthroughNotice{"toast.audioPassthroughActive", "DTS"}},
        {{Kind::Fallback, {48000, BitstreamFormat::TrueHd}, FallbackReason::Unsupported},
         PassthroughNotice{"toast.audioPassthroughFallback", "Dolby TrueHD"}},
        {{Kind::Fallback, {48000, BitstreamFormat::Ac3}, FallbackReason::ExclusiveDenied},
         PassthroughNotice{"toast.audioPassthroughExclusiveDenied", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.text());
        EXPECT_EQ(passthrough_notice(c.status), c.notice);
    }
}

TEST(AudioDeviceFollow, PassthroughLossRebuildsWithoutADeviceChange) {
    EXPECT_TRUE(rebuild_due(std::nullopt, true, true));
    EXPECT_FALSE(rebuild_due(std::nullopt, false, true));
    EXPECT_FALSE(rebuild_due(std::nullopt, true, false));
}

// A source without sound is only logged; a missing device and a failing track each get their toast.
TEST(AudioOpenReport, WordsEachFailure) {
    struct Case {
        ErrorKind kind;
        bool warning;
        const char* log_line;
        std::optional<std::string> toast_key;
    };
    const Case cases[] = {
        {ErrorKind::NotFound, false, "audio player: the source carries no sound track; playing the picture alone", std::nullopt},
        {ErrorKind::Unsupported, true, "audio player failed: boom", "toast.audioDeviceUnavailable"},
        {ErrorKind::Io, true, "audio player failed: boom", "toast.audioTrackFailed"},
        {ErrorKind::InvalidData, true, "audio player failed: boom", "toast.audioTrackFailed"},
        {ErrorKind::Other, true, "audio player failed: boom", "toast.audioTrackFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const AudioOpenReport report = audio_open_report("audio player", Error(c.kind, "boom"));
        EXPECT_EQ(report, (AudioOpenReport{c.warning, c.log_line, c.toast_key}));
    }
}

}  // namespace
}  // namespace nuvra::app::render_loop::audio_device
