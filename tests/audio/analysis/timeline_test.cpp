// The whole-track timeline on audio made at test time with sox and ffmpeg: frame counts and
// chunks, silence and a sine, a click track's tempo and downbeats, A-B-A-B sections, titles,
// short tracks, a missing file and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/analysis/timeline/timeline.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::audio::analysis::timeline {
namespace {

class TimelineTest : public ::testing::Test {
public:
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

protected:
    // Runs the worker to its end on `file`.
    std::shared_ptr<AudioTimeline> analyse(const std::string& file, std::optional<std::int64_t> track = {}) {
        auto worker = start_audio_timeline(file, track);
        EXPECT_TRUE(worker.has_value());
        if (!worker) return nullptr;
        worker->join();
        return worker->timeline();
    }

    // Sound from an ffmpeg expression of t (seconds), stereo 48 kHz float WAV.
    std::string expression_wav(const std::string& name, const std::string& expression, int seconds) {
        const std::string file = path(name);
        EXPECT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i",
                                      "aevalsrc=" + expression + ":s=48000:c=stereo:d=" + std::to_string(seconds),
                                      "-c:a", "pcm_f32le", file}));
        return file;
    }

    static std::vector<MusicFrame> all_frames(const AudioTimeline& timeline) {
        std::vector<MusicFrame> frames;
        for (std::uint64_t k = 0; k < timeline.frame_count(); ++k) frames.push_back(unpack_music_frame(*timeline.frame(k)));
        return frames;
    }

    test::TempDir dir_;
};

// A 45 Hz kick on every downbeat (every 2 s) and a 4 kHz click on every beat (every 0.5 s), both
// with smooth envelopes so that neither leaks into the chroma range.
const std::string kKick = "if(lt(mod(t\\,2)\\,0.2)\\,0.8*sin(2*PI*45*t)*pow(sin(PI*mod(t\\,2)/0.2)\\,2)\\,0)";
const std::string kClick =
    "if(lt(mod(t\\,0.5)\\,0.02)\\,0.3*sin(2*PI*4000*t)*pow(sin(PI*mod(t\\,0.5)/0.02)\\,2)\\,0)";

TEST_F(TimelineTest, TenSecondsGiveOneThousandAndOneFramesInOnePartialChunk) {
    const std::string file = path("sine.wav");
    ASSERT_TRUE(test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", file,
                                "synth", "10", "sine", "1000"}));
    test::LogCapture log;
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    EXPECT_TRUE(timeline->is_complete.load());
    EXPECT_FALSE(timeline->is_failed.load());
    EXPECT_EQ(timeline->published.load(), 1u);
    EXPECT_EQ(timeline->frame_count(), 1001u);
    EXPECT_EQ(timeline->frame(1001), nullptr);
    const auto frames = all_frames(*timeline);
    // Frames in the middle see the sine all round: brightness of 1 kHz on the 30 Hz .. 16 kHz scale.
    EXPECT_NEAR(frames[500][kSlotBrightness], (std::log2(1000.0f) - std::log2(30.0f)) / std::log2(533.3333f), 0.02f);
    EXPECT_NEAR(frames[500][kSlotLevel], 0.0f, 0.5f);
    EXPECT_NEAR(timeline->reference_db.load(), 0.0f, 0.5f);
    ASSERT_NE(timeline->structure.get(), nullptr);
    ASSERT_NE(timeline->title.get(), nullptr);
    EXPECT_EQ(*timeline->title.get(), "sine");
    EXPECT_TRUE(log.has("audio timeline analyzed"));
    EXPECT_TRUE(log.has("audio structure analyzed"));
}

TEST_F(TimelineTest, DigitalSilenceKeepsEveryLevelAtTheFloor) {
    const std::string file = path("silence.wav");
    ASSERT_TRUE(test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", file, "trim", "0", "6"}));
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    const auto frames = all_frames(*timeline);
    ASSERT_EQ(frames.size(), 601u);
    const MusicFrame silent = silent_music_frame();
    for (const MusicFrame& f : frames) ASSERT_EQ(f, silent);
    EXPECT_EQ(timeline->reference_db.load(), -12.0f);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->bpm);
    EXPECT_EQ(s->beats_per_bar, 4u);
    EXPECT_EQ(s->beats.size(), 13u);  // the 50-frame grid
    const auto summary = structure_summary(*s);
    EXPECT_NE(std::find(summary.begin(), summary.end(), std::pair<std::string, std::string>{"key", "-"}), summary.end());
}

TEST_F(TimelineTest, ClickTrackAt120BpmWithAnAccentEveryFourBeats) {
    const std::string file = expression_wav("clicks.wav", kKick + "+" + kClick, 30);
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->bpm);
    EXPECT_NEAR(*s->bpm, 120.0f, 1.0f);
    EXPECT_EQ(s->beats_per_bar, 4u);
    ASSERT_GE(s->downbeats.size(), 12u);
    for (std::size_t i = 1; i < s->downbeats.size(); ++i) EXPECT_EQ(s->downbeats[i] - s->downbeats[i - 1], 4u);
    for (std::uint64_t d : s->downbeats) {
        const double phase = std::fmod(s->beats[d], 200.0);
        EXPECT_LT(std::min(phase, 200.0 - phase), 4.0) << "downbeat at frame " << s->beats[d];
    }
}

TEST_F(TimelineTest, SectionsOfTwoPatternsReturnAtTheirBars) {
    // 16 s (8 bars) of a C major chord, then of an F# major chord with offbeat hats, twice.
    const std::string a = "0.12*(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))";
    const std::string b = "0.12*(sin(2*PI*369.99*t)+sin(2*PI*466.16*t)+sin(2*PI*554.37*t))"
                          "+if(lt(mod(t+0.25\\,0.5)\\,0.02)\\,0.2*sin(2*PI*8000*t)*pow(sin(PI*mod(t+0.25\\,0.5)/0.02)\\,2)\\,0)";
    const std::string file = expression_wav(
        "abab.wav", kKick + "+" + kClick + "+if(eq(mod(floor(t/16)\\,2)\\,0)\\," + a + "\\," + b + ")", 64);
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sections.size(), 4u);
    EXPECT_EQ(s->returns, (std::vector<std::uint32_t>{0, 0, 1, 1}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(static_cast<double>(s->sections[i].start), 1600.0 * static_cast<double>(i), 5.0) << i;
        EXPECT_EQ(s->sections[i].label, i % 2);
    }
}

// A metronome made with sox: `bars` bars of four clicks `beat_s` apart, the first click of each
// bar `first` (sox's synth arguments after the length), the others `other`, then `tail_s`
// seconds of silence.
std::string metronome(TimelineTest& test, const std::string& name, double beat_s, int bars,
                      std::vector<std::string> first, std::vector<std::string> other, double tail_s = 0) {
    const auto click = [&](const std::string& file, const std::vector<std::string>& sound) {
        std::vector<std::string> command{"sox", "-n", "-r", "48000", "-c", "2", file, "synth", "0.04"};
        command.insert(command.end(), sound.begin(), sound.end());
        command.insert(command.end(), {"pad", "0", std::to_string(beat_s - 0.04)});
        return test::run_tool(command);
    };
    const std::string accented = test.path(name + "-1.wav"), plain = test.path(name + "-2.wav");
    EXPECT_TRUE(click(accented, first));
    EXPECT_TRUE(click(plain, other));
    std::vector<std::string> command{"sox"};
    for (int b = 0; b < bars; ++b) command.insert(command.end(), {accented, plain, plain, plain});
    const std::string file = test.path(name + ".wav");
    command.insert(command.end(), {file, "pad", "0", std::to_string(tail_s)});
    EXPECT_TRUE(test::run_tool(command));
    return file;
}

// Downbeats on the accented first clicks, whether the accent is a higher note or only a louder
// click with no low-band energy at all.
TEST_F(TimelineTest, BarsStartOnTheAccentedFirstBeat) {
    struct Case { const char* name; double beat_s; std::vector<std::string> first, other; };
    const Case cases[] = {
        {"higher", 0.5, {"sine", "1500", "vol", "0.9"}, {"sine", "1000", "vol", "0.5"}},
        {"higher-slow", 0.6, {"sine", "880", "vol", "0.9"}, {"sine", "440", "vol", "0.4"}},
        {"louder", 0.5, {"sine", "1000", "vol", "0.9"}, {"sine", "1000", "vol", "0.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timeline = analyse(metronome(*this, c.name, c.beat_s, 16, c.first, c.other));
        ASSERT_TRUE(timeline);
        const TrackStructure* s = timeline->structure.get();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->bpm);
        EXPECT_EQ(s->beats_per_bar, 4u);
        ASSERT_GE(s->downbeats.size(), 12u);
        const double bar = 400 * c.beat_s;
        for (std::uint64_t d : s->downbeats) {
            const double phase = std::fmod(s->beats[d], bar);
            EXPECT_LT(std::min(phase, bar - phase), 6.0) << "downbeat at frame " << s->beats[d];
        }
    }
}

TEST_F(TimelineTest, NoBeatAfterTheMusicHasEnded) {
    // 16 bars at 100 beats per minute (38.4 s), then 3 s of silence.
    auto timeline = analyse(metronome(*this, "ending", 0.6, 16, {"pluck", "C2"}, {"pluck", "G3", "vol", "0.35"}, 3));
    ASSERT_TRUE(timeline);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->bpm);
    EXPECT_NEAR(*s->bpm, 100.0f, 1.0f);
    ASSERT_FALSE(s->beats.empty());
    EXPECT_EQ(s->beats.size(), 64u);
    EXPECT_LT(s->beats.back(), 3800.0);  // the last click at 37.8 s
}

// The tempo is one period for the whole track: a piece that goes from 96 to 132 beats per minute
// is tracked at the period of its longer stretch, whose beats fall on its clicks.
TEST_F(TimelineTest, TempoChangeIsTrackedAtOnePeriod) {
    const std::string slow = metronome(*this, "slow", 0.625, 16, {"sine", "1500", "vol", "0.9"}, {"sine", "1000", "vol", "0.5"});
    const std::string fast = metronome(*this, "fast", 60.0 / 132, 24, {"sine", "1500", "vol", "0.9"}, {"sine", "1000", "vol", "0.5"});
    const std::string file = path("change.wav");
    ASSERT_TRUE(test::run_tool({"sox", slow, fast, file}));
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->bpm);
    EXPECT_NEAR(*s->bpm, 132.0f, 1.5f);
    const double start = 16 * 4 * 62.5, step = 6000.0 / 132;
    std::size_t on_clicks = 0, late = 0;
    for (double b : s->beats) {
        if (b < start + 1) continue;
        ++late;
        const double phase = std::fmod(b - start, step);
        if (std::min(phase, step - phase) < 3.0) ++on_clicks;
    }
    EXPECT_GE(late, 90u);
    EXPECT_GE(on_clicks, late - 2);
}

TEST_F(TimelineTest, ShortTrackGetsTheEmptyStructure) {
    const std::string file = path("short.wav");
    ASSERT_TRUE(test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", file, "synth", "3", "sine", "440"}));
    auto timeline = analyse(file);
    ASSERT_TRUE(timeline);
    const TrackStructure* s = timeline->structure.get();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->beats.empty());
    EXPECT_TRUE(s->sections.empty());
    EXPECT_FALSE(s->bpm);
    EXPECT_EQ(s->beats_per_bar, 4u);
}

TEST_F(TimelineTest, TitleFromTrimmedTagsElseTheFileName) {
    const std::string tagged = path("tagged.flac");
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "1", "-metadata",
                                  "title=  Song  ", "-metadata", "artist= Band", tagged}));
    auto timeline = analyse(tagged);
    ASSERT_TRUE(timeline && timeline->title.get());
    EXPECT_EQ(*timeline->title.get(), "Band - Song");

    EXPECT_EQ(timeline_title(std::nullopt, std::string("Only"), "/x/a.flac"), "Only");
    EXPECT_EQ(timeline_title(std::string("Band"), std::nullopt, "/x/my.song.flac"), "my.song");
    EXPECT_EQ(timeline_title(std::nullopt, std::nullopt, "/x/.hidden"), ".hidden");
    EXPECT_EQ(timeline_title(std::nullopt, std::nullopt, "/x/noext"), "noext");
    EXPECT_EQ(timeline_title(std::nullopt, std::nullopt, "/x/"), std::nullopt);
}

TEST_F(TimelineTest, MissingFileFailsAtTheOpenStage) {
    test::LogCapture log;
    auto timeline = analyse(path("missing.flac"));
    ASSERT_TRUE(timeline);
    EXPECT_TRUE(timeline->is_failed.load());
    EXPECT_FALSE(timeline->is_complete.load());
    EXPECT_EQ(timeline->published.load(), 0u);
    EXPECT_TRUE(log.has("audio timeline analysis stopped: open the file failed: "));
}

TEST_F(TimelineTest, StoppingWithTheSourceLeavesItIncomplete) {
    const std::string file = path("long.wav");
    ASSERT_TRUE(test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", file, "synth", "120", "pinknoise"}));
    auto worker = start_audio_timeline(file, std::nullopt);
    ASSERT_TRUE(worker);
    auto timeline = worker->timeline();
    worker->stop();
    EXPECT_FALSE(timeline->is_complete.load());
    EXPECT_FALSE(timeline->is_failed.load());
    EXPECT_EQ(timeline->structure.get(), nullptr);
}

TEST(TimelineChunks, WholeChunksWaitForTheirOnsetsAndTheLastSlotFillsTheStore) {
    AudioTimeline timeline;
    onsets::OnsetTracker tracker;
    tracker.pending_frames.assign(1100, pack_music_frame(silent_music_frame()));
    tracker.pending_events = {{0, 1000, 1.0f, false}, {1, 1023, 1.0f, false}, {0, 1024, 1.0f, false}};
    flush_timeline_chunks(tracker, timeline, 1023, false);  // the chunk's last onsets are not decided yet
    EXPECT_EQ(timeline.published.load(), 0u);
    flush_timeline_chunks(tracker, timeline, 1024, false);
    ASSERT_EQ(timeline.published.load(), 1u);
    EXPECT_EQ(timeline.chunks[0].get()->frames.size(), 1024u);
    EXPECT_EQ(timeline.chunks[0].get()->onsets.size(), 2u);
    EXPECT_EQ(tracker.pending_events.size(), 1u);
    flush_timeline_chunks(tracker, timeline, 5000, false);  // 76 frames are not a whole chunk
    EXPECT_EQ(timeline.published.load(), 1u);
    flush_timeline_chunks(tracker, timeline, 5000, true);
    EXPECT_EQ(timeline.published.load(), 2u);
    EXPECT_EQ(timeline.frame_count(), 1100u);
    EXPECT_EQ(timeline.chunks[1].get()->onsets.size(), 1u);

    tracker.published_chunks = kChunkSlots;
    tracker.pending_frames.assign(10, pack_music_frame(silent_music_frame()));
    flush_timeline_chunks(tracker, timeline, 5000, true);
    EXPECT_TRUE(tracker.is_full);
}

TEST(OnsetWindow, AccentsFollowTheBeatsOrTheStrength) {
    AudioTimeline timeline;
    TimelineChunk chunk;
    chunk.frames.assign(300, pack_music_frame(silent_music_frame()));
    timeline.chunks[0].set(std::move(chunk));
    timeline.published.store(1);
    const std::vector<onsets::OnsetEvent> events{{0, 100, 1.1f, false}, {1, 150, 0.8f, true}, {2, 200, 0.8f, false},
                                                 {0, 400, 2.0f, false}};
    std::size_t cursor = 0;
    auto first = next_onset_event(0, 1000, timeline, std::nullopt, events, cursor);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->is_accent);
    EXPECT_DOUBLE_EQ(first->time_s, 1.0);
    const std::vector<double> beats{50.0, 153.0, 205.0};
    cursor = 1;
    auto second = next_onset_event(0, 1000, timeline, std::span<const double>(beats), events, cursor);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is_accent);
    EXPECT_TRUE(second->is_transient);
    auto third = next_onset_event(0, 1000, timeline, std::span<const double>(beats), events, cursor);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->is_accent);
    // Frame 400 is not published.
    EXPECT_FALSE(next_onset_event(0, 1000, timeline, std::nullopt, events, cursor));
}

}  // namespace
}  // namespace nuvra::audio::analysis::timeline
