// The audio side against a real PulseAudio server that the test starts itself: the endpoint list,
// following a changed default sink, a tone through the player as heard on the sink's monitor,
// and the playback clock against what the sink plays.
#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <thread>

#include "audio/analysis/live/live.h"
#include "audio/endpoint/endpoint.h"
#include "audio/endpoint/pulse/pulse.h"
#include "audio/output/output.h"
#include "audio/player/player.h"
#include "audio/pulse_server.h"
#include "ffmpeg_util/media_fixture.h"
#include "logging/logging.h"

namespace nuvra::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PulseServer;

template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::init_logging();  // NUVRA_LOG=nuvra::audio=debug tells what the audio side did
        if (!PulseServer::get().is_running()) GTEST_FAIL() << "the private PulseAudio server did not start";
        endpoint::pulse::start_endpoint_watcher();
        ASSERT_TRUE(endpoint::wait_endpoints_ready(5s));
    }
    static std::string media(const std::string& name) { return (dir().path() / name).string(); }
    static test::TempDir& dir() {
        static test::TempDir folder;
        return folder;
    }
};

// Records a sink's monitor at 48 kHz float stereo on a thread of its own, noting for every chunk
// when it arrived.
class MonitorRecorder {
public:
    struct Chunk {
        std::size_t end_frame;  // frames recorded up to the end of this chunk
        Clock::time_point read_at;
    };

    explicit MonitorRecorder(const std::string& sink) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = 480 * 8;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "nuvra-test", PA_STREAM_RECORD, (sink + ".monitor").c_str(), "monitor", &spec,
                                nullptr, &attr, &error);
        if (stream_ != nullptr) thread_ = std::thread([this] { run(); });
    }
    ~MonitorRecorder() { stop(); }
    bool is_recording() const { return stream_ != nullptr; }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_ != nullptr) pa_simple_free(std::exchange(stream_, nullptr));
    }
    std::vector<float> left;  // read after stop()
    std::vector<Chunk> chunks;

private:
    void run() {
        std::vector<float> buffer(480 * 2);
        while (!done_) {
            int error = 0;
            if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &error) < 0) return;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < buffer.size(); i += 2) left.push_back(buffer[i]);
            chunks.push_back({left.size(), now});
        }
    }
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

TEST_F(PulseTest, EndpointSnapshotListsBothNullSinksWithTheirDescriptions) {
    const endpoint::EndpointsSnapshot snapshot = endpoint::audio_endpoints_snapshot();
    ASSERT_EQ(snapshot.endpoints.size(), 2u);
    EXPECT_EQ(snapshot.endpoints[0], (endpoint::EndpointEntry{"nuvra_a", "Nuvra A"}));
    EXPECT_EQ(snapshot.endpoints[1], (endpoint::EndpointEntry{"nuvra_b", "Nuvra B"}));
    ASSERT_TRUE(snapshot.default_endpoint);
    EXPECT_EQ(snapshot.default_endpoint->id, "nuvra_a");
    EXPECT_EQ(snapshot.resolved, snapshot.default_endpoint);
    EXPECT_EQ(endpoint::pulse::probe_endpoint_channels(), 2);
}

TEST_F(PulseTest, ARunningOutputFollowsTheDefaultSink) {
    PulseServer& server = PulseServer::get();
    auto output = output::open_pcm_output(0, 0, OutputLayout::Stereo);
    ASSERT_TRUE(output) << output.error().text();
    const int sink_a = server.sink_index("nuvra_a");
    const int sink_b = server.sink_index("nuvra_b");
    ASSERT_TRUE(wait_until([&] { return server.sink_of_first_input() == sink_a; }, 5s));

    const std::uint64_t changes = endpoint::endpoint_change_count();
    server.pactl({"set-default-sink", "nuvra_b"});
    EXPECT_TRUE(wait_until([&] { return endpoint::endpoint_change_count() > changes; }, 5s));
    EXPECT_TRUE(wait_until([&] { return server.sink_of_first_input() == sink_b; }, 5s));
    EXPECT_EQ(output->shared->output_status.load() >> 2, 1u);  // one endpoint switch
    EXPECT_TRUE(wait_until([&] { return (output->shared->output_status.load() & 3) == 0; }, 5s));  // and running again

    server.pactl({"set-default-sink", "nuvra_a"});
    EXPECT_TRUE(wait_until([&] { return server.sink_of_first_input() == sink_a; }, 5s));
    EXPECT_TRUE(wait_until([] { return endpoint::audio_endpoints_snapshot().default_endpoint->id == "nuvra_a"; }, 5s));
}

TEST_F(PulseTest, ASinePlayedThroughThePlayerIsHeardAtItsLevelAndFrequency) {
    const std::string file = media("sine1k.wav");
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i",
                                  "aevalsrc=0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t):s=44100:d=6", file}));
    MonitorRecorder recorder("nuvra_a");
    ASSERT_TRUE(recorder.is_recording());
    auto player = player::AudioPlayer::open(file, {});
    ASSERT_TRUE(player) << player.error().text();
    EXPECT_EQ(player->passthrough().kind, player::PassthroughStatus::Kind::Off);
    std::this_thread::sleep_for(4500ms);
    recorder.stop();
    const player::AudioStatus status = player->status();
    const std::uint64_t fills = player->shared().fill_counters.load() >> 32;
    const bool anchored = player->is_anchored();
    player = std::unexpected(Error("done"));

    // Measured over the 10 ms blocks that hold the tone throughout (within 1 dB), so that a stretch
    // the sink had to fill with silence on a busy machine counts neither as a quieter tone nor as
    // missing zero crossings.
    const std::vector<float>& left = recorder.left;
    double energy = 0;
    int crossings = 0;
    std::size_t samples = 0;
    for (std::size_t block = 480; block + 480 <= left.size(); block += 480) {
        double block_energy = 0;
        for (std::size_t i = block; i < block + 480; ++i) block_energy += double{left[i]} * left[i];
        if (std::sqrt(block_energy / 480) < 0.158) continue;
        energy += block_energy;
        samples += 480;
        for (std::size_t i = block; i < block + 480; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    }
    ASSERT_GE(samples, 48000u) << "less than a second of the tone was heard; the player credited " << status.frames_played
                               << " frames in " << fills << " fills, anchored " << anchored;
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(samples)), 0.25 / std::sqrt(2.0), 0.01);  // within 0.5 dB
    EXPECT_NEAR(crossings / 2.0 * 48000.0 / static_cast<double>(samples), 1000.0, 5.0);
}

// The player taps what it plays into its "audio-analysis" worker, which keeps pace with the sink
// and describes the tone: its level and its brightness.
TEST_F(PulseTest, ASinePlayedThroughThePlayerReachesTheLiveAnalysis) {
    const std::string file = media("sine1k-analysis.wav");
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i",
                                  "aevalsrc=0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t):s=48000:d=6", file}));
    auto player = player::AudioPlayer::open(file, {});
    ASSERT_TRUE(player) << player.error().text();
    auto live = player->live_analysis();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(wait_until([&] { return live->read(0).count >= 100; }, 5s));
    const auto started = Clock::now();
    const std::uint64_t first = live->read(0).count;
    std::this_thread::sleep_for(1s);
    const analysis::live::LiveAnalysisView view = live->read(0);
    const double elapsed_s = std::chrono::duration<double>(Clock::now() - started).count();
    player = std::unexpected(Error("done"));
    // About one record per 10 ms of sound heard, not a burst of what was decoded ahead.
    EXPECT_NEAR(static_cast<double>(view.count - first), elapsed_s * 100.0, 30.0);
    const analysis::MusicFrame frame = analysis::unpack_music_frame(view.records.back().frame);
    EXPECT_NEAR(frame[analysis::kSlotLevel], 20.0f * std::log10(0.25f), 1.0f);
    EXPECT_NEAR(frame[analysis::kSlotBrightness], (std::log2(1000.0f) - std::log2(30.0f)) / std::log2(533.3333f), 0.02f);
    EXPECT_NEAR(view.reference_db, 20.0f * std::log10(0.25f), 1.0f);
}

// No IEC958 or HDMI device exists here: an AC-3 track asked to pass through is decoded instead,
// with the reason kept, and a recheck on the same endpoint finds the pipeline still fits.
TEST_F(PulseTest, PassthroughTheDeviceRefusesFallsBackToDecodedSound) {
    const std::string file = media("surround.ac3");
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-af",
                                  "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "ac3", file}));
    auto player = player::AudioPlayer::open(file, {.passthrough = true});
    ASSERT_TRUE(player) << player.error().text();
    const player::PassthroughStatus fell_back{player::PassthroughStatus::Kind::Fallback, {0, BitstreamFormat::Ac3},
                                              player::FallbackReason::Unsupported};
    EXPECT_EQ(player->passthrough(), fell_back);
    ASSERT_TRUE(player->carrier());
    EXPECT_EQ(player->carrier()->carrier_rate_hz, 48000u);
    EXPECT_EQ(player->status().pcm_layout, OutputLayout::Stereo);  // 5.1 on a stereo sink
    EXPECT_TRUE(wait_until([&] { return player->status().frames_played > 4800; }, 5s));
    EXPECT_FALSE(player::endpoint_recheck_needs_rebuild(*player, true));
}

// A fed player plays what the bridge is given and, after a seek, anchors the new window where its
// sound starts.
TEST_F(PulseTest, AFedPlayerFollowsTheBridgeAcrossASeek) {
    auto bridge = std::make_shared<bridge::AudioBridge>();
    auto push_tone = [&](MediaTime from, MediaTime length) {
        for (MediaTime at = from; at < from + length; at += 20ms) {
            bridge::PcmBlock block{at, 48000, 2, std::vector<float>(960 * 2)};
            for (std::size_t i = 0; i < block.samples.size(); ++i) block.samples[i] = 0.2f * std::sin(0.13f * static_cast<float>(i / 2));
            ASSERT_TRUE(bridge->push(std::move(block)));
        }
    };
    push_tone(0s, 3s);
    auto player = player::AudioPlayer::open_fed(bridge, {.stream_index = 0});
    ASSERT_TRUE(player) << player.error().text();
    ASSERT_TRUE(wait_until([&] { return player->is_anchored() && player->clock_position() >= 500ms; }, 5s));
    EXPECT_LT(player->clock_position(), 3s);

    player->fed_seek(10s);
    EXPECT_LT(player->clock_position(), 10s + 100ms);
    bridge->close_seek_window();  // what the feed does once the demultiplexer has sought
    push_tone(10s, 2s);
    EXPECT_TRUE(wait_until([&] { return player->clock_position() >= 10300ms; }, 5s));
    EXPECT_LT(player->clock_position(), 12s);
    const player::AudioStatus status = player->status();
    ASSERT_TRUE(status.bridge);
    EXPECT_EQ(status.bridge->generation, 2u);
    EXPECT_FALSE(status.bridge->is_seek_window_open);
}

TEST_F(PulseTest, TheClockTracksTheSinksPlayedPositionWithin20msOver10s) {
    const std::string file = media("bursts.wav");
    // 1 kHz bursts of 200 ms at every whole second from 1 s to 11 s; silence in between.
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i",
                                  "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.2)*gte(t\\,1):s=48000:d=12", "-ac", "2", file}));
    MonitorRecorder recorder("nuvra_a");
    ASSERT_TRUE(recorder.is_recording());
    auto player = player::AudioPlayer::open(file, {});
    ASSERT_TRUE(player) << player.error().text();
    // Each reading of the clock is bracketed by two times, and one whose bracket shows that the
    // reading thread was held up inside it is left out: its time would not be the time of its value.
    std::vector<std::pair<Clock::time_point, std::int64_t>> readings;
    const auto limit = Clock::now() + 40s;
    for (;;) {
        const auto before = Clock::now();
        const MediaTime position = player->clock_position();
        const auto after = Clock::now();
        if (after > limit || position >= 11600ms) break;
        if (after - before <= 500us) readings.emplace_back(before + (after - before) / 2, position.count());
        std::this_thread::sleep_for(2ms);
    }
    recorder.stop();
    player = std::unexpected(Error("done"));

    // The monitor records the sink at its own steady pace, so a sample's time is the recording's
    // start plus its index. The start is estimated from the chunk that arrived earliest for its
    // place in the recording: any delay of the reading thread only makes a chunk look later. (The
    // sink renders a few milliseconds ahead of playing, so the monitor runs that much early.)
    Clock::time_point start = Clock::time_point::max();
    for (const auto& chunk : recorder.chunks) {
        const auto recorded = std::chrono::microseconds(static_cast<std::int64_t>(chunk.end_frame) * 1'000'000 / 48000);
        start = std::min(start, chunk.read_at - recorded);
    }
    const std::vector<float>& left = recorder.left;
    std::vector<Clock::time_point> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) < 0.01f) {
            ++quiet;
            continue;
        }
        // A burst starts after half a second of quiet and sounds on for 150 ms; the rest of a burst
        // that a starved sink resumed late is too short to count.
        const auto sounds_on = [&] {
            if (i + 7200 > left.size()) return false;
            return std::count_if(left.begin() + static_cast<std::ptrdiff_t>(i), left.begin() + static_cast<std::ptrdiff_t>(i + 7200),
                                 [](float x) { return std::fabs(x) >= 0.01f; }) > 7200 * 6 / 10;
        };
        if (quiet >= 24000 && sounds_on())
            onsets.push_back(start + std::chrono::microseconds(static_cast<std::int64_t>(i) * 1'000'000 / 48000));
        quiet = 0;
    }
    ASSERT_GE(onsets.size(), 10u);
    ASSERT_FALSE(readings.empty());
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        // The reading nearest the onset, so that the least of the clock's course is extrapolated.
        auto reading = std::lower_bound(readings.begin(), readings.end(), onsets[k],
                                        [](const auto& r, Clock::time_point t) { return r.first < t; });
        if (reading == readings.end() ||
            (reading != readings.begin() && onsets[k] - std::prev(reading)->first < reading->first - onsets[k]))
            reading = std::prev(reading);
        const double clock_ms = reading->second / 10'000.0 -
                                std::chrono::duration<double, std::milli>(reading->first - onsets[k]).count();
        const double burst_ms = 1000.0 * static_cast<double>(k + 1);
        EXPECT_NEAR(clock_ms, burst_ms, 20.0) << "burst " << k + 1;
    }
}

}  // namespace
}  // namespace nuvra::audio
