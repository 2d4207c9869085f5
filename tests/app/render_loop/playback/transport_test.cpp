// The transport against a scripted video source and sound: seeks with the post-seek hold,
// paused seeks, speed and the wall clock, frame steps with their verification, the due picture
// by the sound's clock and the end of the entry. The clock is a plain time point moved by hand.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "app/render_loop/playback/transport.h"

namespace nuvra::app::render_loop::playback {
namespace {

using namespace std::chrono_literals;

constexpr MediaTime kPeriod{400'000};  // 25 frames a second

MediaTime ms(std::int64_t m) { return MediaTime(m * 10'000); }

Picture picture_at(MediaTime t, bool last = false) {
    auto frame = std::make_shared<ffmpeg_util::DecodedFrame>();
    frame->timestamp = t;
    frame->duration = kPeriod;
    frame->is_end_of_stream = last;
    return frame;
}

// A clip of `count` frames at 25 fps. A precise seek queues the pictures from the one whose
// interval holds the target (all at once, unless `delivers` is off), or from `land_at`.
struct FakeVideo : VideoPort {
    explicit FakeVideo(int count) : count(count) { fill_from(0); }
    void fill_from(int first) {
        queue.clear();
        for (int i = std::max(first, 0); i < count; ++i) queue.push_back(picture_at(kPeriod * i, i == count - 1));
    }
    void seek(MediaTime target) override {
        seeks.push_back(target);
        queue.clear();
        if (delivers) fill_from(land_at.value_or(static_cast<int>(target / kPeriod)));
    }
    Picture take_until(MediaTime position) override {
        Picture taken;
        while (!queue.empty() && queue.front()->timestamp <= position) {
            taken = queue.front();
            queue.pop_front();
        }
        return taken;
    }
    void follow_clock(std::optional<ClockReading> reading) override { followed = reading; }
    Picture pop() override {
        if (queue.empty()) return nullptr;
        Picture p = queue.front();
        queue.pop_front();
        return p;
    }
    bool is_drained() override { return delivers && queue.empty(); }
    bool has_queued() override { return !queue.empty(); }
    bool take_seek_unreachable() override { return false; }

    int count;
    bool delivers = true;
    std::optional<int> land_at;  // every seek lands on this frame
    std::deque<Picture> queue;
    std::vector<MediaTime> seeks;
    std::optional<ClockReading> followed;  // as the last frame left it
};

struct FakeAudio : AudioPort {
    void seek(MediaTime target) override {
        seeks.push_back(target);
        clock_value = target;
    }
    void set_held(bool h) override { held = h; }
    void set_speed(std::uint32_t s) override { speed = s; }
    bool clock_running() override { return running; }
    MediaTime clock() override { return clock_value; }
    MediaTime played() override { return played_value; }
    bool passes_through() override { return passthrough; }

    std::vector<MediaTime> seeks;
    bool held = false, running = true, passthrough = false;
    std::uint32_t speed = 1000;
    MediaTime clock_value{}, played_value{};
};

// A clip of `frames` pictures whose end is its length.
struct Rig {
    explicit Rig(int frames = 1250)
        : video(frames), transport(TransportFacts{.end = kPeriod * frames, .frame_period = kPeriod}, {}, now) {}
    Clock::time_point now{};
    FakeVideo video;
    FakeAudio sound;
    bool with_audio = true;
    Transport transport;
    TransportRequests requests;

    TransportFrame frame(std::chrono::milliseconds advance = 16ms) {
        now += advance;
        TransportFrame out = transport.on_frame(now, requests, video, with_audio ? &sound : nullptr);
        requests.seek_delta = MediaTime::zero();
        requests.seek_to.reset();
        requests.frame_steps = 0;
        if (out.pause) requests.paused = true;
        return out;
    }
};

TEST(Transport, APlayingSeekHoldsTheSoundUntilThePictureAtTheTargetShowsAndResumesItThere) {
    Rig rig;
    rig.sound.clock_value = ms(1'000);
    rig.frame();
    rig.requests.seek_delta = MediaTime(50'000'000);
    TransportFrame out = rig.frame();
    EXPECT_TRUE(out.seeked);
    // Dispatched to both sides from the sound's clock; the picture at the target showed at once.
    ASSERT_EQ(rig.video.seeks, std::vector<MediaTime>{ms(6'000)});
    ASSERT_EQ(rig.sound.seeks.front(), ms(6'000));
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(6'000));
    EXPECT_FALSE(rig.transport.is_seeking());
    EXPECT_FALSE(rig.sound.held);
}

TEST(Transport, TheHoldWaitsForThePictureAndTheSoundStartsAtThePictureWhenItLandsPastTheTarget) {
    Rig rig;
    rig.frame();
    rig.video.delivers = false;
    rig.requests.seek_to = ms(2'010);  // between two frames: the picture at 2,000 ms holds it
    rig.frame();
    EXPECT_TRUE(rig.sound.held);
    EXPECT_TRUE(rig.transport.is_seeking());
    rig.frame(1s);
    EXPECT_TRUE(rig.sound.held) << "no picture yet";
    // The decoder comes with pictures from 2,040 ms on (the one holding the target is missing).
    rig.video.delivers = true;
    rig.video.fill_from(51);
    TransportFrame out = rig.frame();
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(2'040));
    EXPECT_FALSE(rig.sound.held);
    EXPECT_EQ(rig.sound.seeks, (std::vector<MediaTime>{ms(2'010), ms(2'040)}));
}

TEST(Transport, AHoldWithoutAnyPictureEndsAfterEightSecondsAndPlaybackGoesOn) {
    Rig rig;
    rig.frame();
    rig.video.delivers = false;
    rig.requests.seek_to = ms(3'000);
    rig.frame();
    rig.frame(7900ms);
    EXPECT_TRUE(rig.sound.held);
    rig.frame(200ms);
    EXPECT_FALSE(rig.sound.held);
}

TEST(Transport, SeeksWhilePausedAddUpFromThePendingTargetAndResumingBringsTheSoundToThePicture) {
    Rig rig;
    rig.sound.clock_value = ms(1'000);
    rig.frame();
    rig.requests.paused = true;
    rig.frame();
    EXPECT_TRUE(rig.sound.held);
    for (int i = 0; i < 3; ++i) {
        rig.requests.seek_delta = MediaTime(100'000'000);
        const TransportFrame out = rig.frame();
        ASSERT_TRUE(out.picture);
        rig.sound.clock_value = ms(1'000);  // the paused clock does not move
    }
    // 30 s after the first target, not after the standing clock.
    EXPECT_EQ(rig.video.seeks, (std::vector<MediaTime>{ms(11'000), ms(21'000), ms(31'000)}));
    EXPECT_EQ(rig.transport.position(), ms(31'000));
    EXPECT_TRUE(rig.sound.held);
    rig.requests.paused = false;
    rig.frame();
    EXPECT_EQ(rig.sound.seeks.back(), ms(31'000));
}

TEST(Transport, TargetsAreClampedToTheStartOffsetAndTheEnd) {
    struct Case {
        std::int64_t delta_ms;
        std::int64_t expected_ms;
    };
    for (const Case c : {Case{-5'000, 500}, Case{20'000, 10'000}, Case{1'000, 3'000}}) {
        Rig rig;
        rig.transport = Transport(TransportFacts{.start_offset = ms(500), .end = ms(10'000), .frame_period = kPeriod}, ms(2'000), rig.now);
        rig.sound.clock_value = ms(2'000);
        rig.requests.seek_delta = std::chrono::milliseconds(c.delta_ms);
        rig.frame();
        ASSERT_EQ(rig.video.seeks.size(), 1u);
        EXPECT_EQ(rig.video.seeks[0], ms(c.expected_ms)) << c.delta_ms;
    }
}

TEST(Transport, WithoutSoundTheWallClockLeadsAndFollowsTheSpeed) {
    Rig rig;
    rig.with_audio = false;
    rig.frame(0ms);
    TransportFrame out = rig.frame(1000ms);
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(1'000));
    rig.requests.speed_permille = 1250;
    rig.frame(0ms);
    EXPECT_EQ(rig.transport.speed(), 1250u);
    out = rig.frame(800ms);  // 800 ms at 1.25x: one more second of media
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(2'000));
    EXPECT_FALSE(out.sync->by_audio);
}

// A video without sound runs on wall time from its start, paused time left out; the source is
// told the clock while the picture moves and nothing while it stands or a seek primes.
TEST(Transport, WithoutSoundWallTimeLessPausedTimeIsThePositionAndTheSourceFollowsTheClockOnlyWhilePlaying) {
    Rig rig;
    rig.with_audio = false;
    rig.frame(0ms);
    rig.frame(2000ms);
    ASSERT_TRUE(rig.video.followed);
    EXPECT_EQ(rig.video.followed->position, ms(2'000));
    EXPECT_EQ(rig.video.followed->at, rig.now);
    EXPECT_EQ(rig.video.followed->speed_permille, 1000u);
    rig.requests.paused = true;
    rig.frame();
    EXPECT_FALSE(rig.video.followed) << "paused";
    rig.frame(5000ms);
    rig.requests.paused = false;
    rig.frame(0ms);
    TransportFrame out = rig.frame(1000ms);
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(3'000)) << "the five paused seconds do not count";
    ASSERT_TRUE(rig.video.followed);
    EXPECT_EQ(rig.video.followed->position, ms(3'000));
    rig.video.delivers = false;
    rig.requests.seek_to = ms(10'000);
    rig.frame();
    EXPECT_FALSE(rig.video.followed) << "priming a seek";
}

// A first draw that took seconds (pipelines built on a loaded machine) is not played time: the
// wall clock starts again when the first picture reaches the screen, so the source is not told
// that every picture of those seconds is late.
TEST(Transport, WithoutSoundTheClockStartsWhenTheFirstPictureReachesTheScreen) {
    Rig rig;
    rig.with_audio = false;
    rig.now += 6000ms;  // the first draw
    rig.transport.start_clock_at_first_picture(rig.now);
    TransportFrame out = rig.frame(40ms);
    ASSERT_TRUE(rig.video.followed);
    EXPECT_EQ(rig.video.followed->position, ms(40)) << "the slow first draw counted as played";
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(40));
}

TEST(Transport, WithSoundThePictureFollowsTheSoundClockAndTheSpeedReachesThePlayer) {
    Rig rig;
    rig.sound.clock_value = ms(3'030);
    TransportFrame out = rig.frame();
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(3'000));
    ASSERT_TRUE(out.sync);
    EXPECT_TRUE(out.sync->by_audio);
    EXPECT_EQ(out.sync->clock - out.sync->picture, ms(30));
    EXPECT_TRUE(out.sync->decoder_ahead);
    // Past the last picture's end there is no reading.
    rig.sound.clock_value = ms(49'990);
    ASSERT_TRUE(rig.frame().sync);
    rig.sound.clock_value = ms(50'010);
    EXPECT_FALSE(rig.frame().sync);
    rig.requests.speed_permille = 1250;
    rig.frame();
    EXPECT_EQ(rig.sound.speed, 1250u);
    EXPECT_FALSE(rig.sound.held);
}

TEST(Transport, PassedThroughSoundIsHeldSilentAtAnotherSpeedAndRepositionedAtNormalSpeed) {
    Rig rig;
    rig.sound.passthrough = true;
    rig.sound.clock_value = ms(1'000);
    rig.frame();
    rig.requests.speed_permille = 2000;
    rig.frame(0ms);
    EXPECT_TRUE(rig.sound.held);
    const TransportFrame out = rig.frame(500ms);  // the wall clock runs at 2x from 1 s
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(2'000));
    rig.requests.speed_permille = 1000;
    rig.frame(0ms);
    ASSERT_FALSE(rig.sound.seeks.empty());
    EXPECT_EQ(rig.sound.seeks.back(), ms(2'000));
}

TEST(Transport, ABackwardStepPausesFirstThenSeeksToTheMiddleOfThePreviousFrame) {
    Rig rig;
    rig.sound.clock_value = ms(10'000);
    rig.frame();
    EXPECT_EQ(rig.transport.position(), ms(10'000));
    rig.requests.frame_steps = -1;
    const TransportFrame paused = rig.frame();
    EXPECT_TRUE(paused.pause);
    EXPECT_TRUE(rig.video.seeks.empty());
    const TransportFrame stepped = rig.frame();
    // The middle of the frame before the one starting at 10 s: 10 s - 0.5 x 40 ms.
    ASSERT_EQ(rig.video.seeks, std::vector<MediaTime>{ms(9'980)});
    ASSERT_TRUE(stepped.picture);
    EXPECT_EQ(stepped.picture->timestamp, ms(9'960));
    EXPECT_EQ(rig.transport.position(), ms(9'960));
}

TEST(Transport, ABackwardStepThatLandsOnTheFrameItLeftRetriesFromEverFurtherBackFourTimes) {
    Rig rig;
    rig.sound.clock_value = ms(10'000);
    rig.frame();
    rig.requests.paused = true;
    rig.frame();
    rig.video.land_at = 250;  // every seek delivers the 10,000 ms picture first
    rig.requests.frame_steps = -1;
    for (int i = 0; i < 8; ++i) rig.frame();
    // 20 ms back, then 2 x 20, 4 x 20, 8 x 20 and 16 x 20 ms back from the left picture.
    EXPECT_EQ(rig.video.seeks, (std::vector<MediaTime>{ms(9'980), ms(9'960), ms(9'920), ms(9'840), ms(9'680)}));
}

TEST(Transport, ForwardStepsShowTheNextPicturesOnePerFrameAndResumingBringsTheSoundThere) {
    Rig rig;
    rig.sound.clock_value = ms(1'000);
    rig.frame();
    rig.requests.paused = true;
    rig.frame();
    rig.requests.frame_steps = 2;
    std::vector<MediaTime> shown;
    for (int i = 0; i < 4; ++i)
        if (const TransportFrame out = rig.frame(); out.picture) shown.push_back(out.picture->timestamp);
    EXPECT_EQ(shown, (std::vector<MediaTime>{ms(1'040), ms(1'080)}));
    EXPECT_TRUE(rig.video.seeks.empty());
    rig.requests.paused = false;
    rig.frame();
    ASSERT_FALSE(rig.sound.seeks.empty());
    EXPECT_EQ(rig.sound.seeks.back(), ms(1'080));
}

TEST(Transport, TheEntryEndsOnceThePicturesRanOutAndTheSoundPlayedPastTheLastOne) {
    struct Case {
        bool with_audio;
        std::int64_t played_ms;
        bool ended;
    };
    for (const Case c : {Case{false, 0, true}, Case{true, 9'000, false}, Case{true, 10'000, true}}) {
        Rig rig(250);
        rig.with_audio = c.with_audio;
        rig.sound.clock_value = ms(10'000);
        rig.sound.played_value = ms(c.played_ms);
        // Without sound the wall clock runs past the end; with it, the sound decides (within
        // the grace after the last picture).
        int ends = 0;
        for (int i = 0; i < 4; ++i) ends += rig.frame(c.with_audio ? 500ms : 3000ms).ended ? 1 : 0;
        EXPECT_EQ(ends, c.ended ? 1 : 0) << c.with_audio << " " << c.played_ms;
    }
    // A sound that never gets there lets the entry end a few seconds after the pictures.
    Rig stuck(250);
    stuck.sound.clock_value = ms(10'000);
    bool ended = false;
    for (int i = 0; i < 5 && !ended; ++i) ended = stuck.frame(1000ms).ended;
    EXPECT_TRUE(ended);
}

TEST(Transport, ASoundClockThatDoesNotRunHandsThePictureToTheWallClockAfterTwoSeconds) {
    Rig rig;
    rig.sound.running = false;
    EXPECT_FALSE(rig.frame().picture);
    EXPECT_FALSE(rig.frame(1500ms).picture) << "held while the sound settles";
    rig.frame(600ms);
    const TransportFrame out = rig.frame(1000ms);
    ASSERT_TRUE(out.picture);
    EXPECT_EQ(out.picture->timestamp, ms(1'000));
}

}  // namespace
}  // namespace nuvra::app::render_loop::playback
