// The decoder-worker measurement's numbers: the rate and clock of a run, the processors' frequency
// files, the worker counts handed to the decoder and the "not run" endings, with a scripted
// two-view decoder, and a real flat H.264 clip that has no workers to vary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/render_loop/perf_test/decode_workers.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "video/decoder_backend.h"

namespace nuvra::app::render_loop::perf_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A two-view decoder whose pictures come every `step` of video time, `frames` of them.
class ScriptedDecoder final : public video::DecoderBackend {
public:
    ScriptedDecoder(int frames, MediaTime step, video::DecoderBackendKind kind) : frames_(frames), step_(step), kind_(kind) {}
    video::DecoderBackendKind kind() const override { return kind_; }
    const video::StreamFacts& facts() const override { return facts_; }
    Result<video::NextFrame> next_frame(std::chrono::milliseconds) override {
        if (fail_at_ && next_ == *fail_at_) return fail("bitstream damaged");
        if (next_ >= frames_) return video::EndOfStream{};
        ffmpeg_util::DecodedFrame frame;
        frame.timestamp = start_ + step_ * next_++;
        std::this_thread::sleep_for(1ms);
        if (on_frame) on_frame(next_);
        return frame;
    }
    Result<void> seek(MediaTime position, video::SeekMode, std::uint64_t) override {
        start_ = position;
        return {};
    }
    void close() override { closed = true; }
    bool take_seek_unreachable() override { return false; }

    bool closed = false;
    std::optional<int> fail_at_;
    std::function<void(int)> on_frame;

private:
    int frames_;
    int next_ = 0;
    MediaTime step_;
    MediaTime start_{};
    video::DecoderBackendKind kind_;
    video::StreamFacts facts_;
};

TEST(DecodeWorkers, RateAndClockNumbers) {
    EXPECT_FLOAT_EQ(decode_rate(MediaTime(10'000'000), MediaTime(50'000'000), 2s), 2.0f);
    EXPECT_FLOAT_EQ(decode_rate(MediaTime(0), MediaTime(5'000'000), 1s), 0.5f);
    EXPECT_EQ(decode_rate(MediaTime(0), MediaTime(5'000'000), 0s), 0.0f);

    EXPECT_EQ(clock_from_counters(80.0, 3000.0), (ProcessorClock{2400.0f, 3000.0f}));
    EXPECT_EQ(clock_from_counters(125.0, 2000.0), (ProcessorClock{2500.0f, 2000.0f}));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const auto& [p, f] : {std::pair{nan, 3000.0}, {80.0, nan}, {80.0, inf}, {inf, 3000.0}, {80.0, 0.0}, {80.0, -1.0}})
        EXPECT_FALSE(clock_from_counters(p, f)) << p << " " << f;
}

TEST(DecodeWorkers, TheProcessorsFrequencyFiles) {
    nuvra::test::TempDir root;
    auto cpu = [&](const std::string& name, const std::string& current) {
        const fs::path folder = root.path() / name / "cpufreq";
        fs::create_directories(folder);
        nuvra::test::write_file(folder / "scaling_cur_freq", current);
        nuvra::test::write_file(folder / "cpuinfo_max_freq", "4000000\n");
        return folder;
    };
    EXPECT_FALSE(ProcessorCounters::open(root.path()));  // no processors
    const fs::path cpu0 = cpu("cpu0", "1000000\n");
    const fs::path cpu1 = cpu("cpu1", "3000000\n");
    fs::create_directories(root.path() / "cpufreq");  // not a processor
    for (const fs::path& folder : {cpu0, cpu1})
        nuvra::test::write_file(folder / "base_frequency", "2000000\n");  // preferred to the maximum

    auto counters = ProcessorCounters::open(root.path());
    ASSERT_TRUE(counters);
    ASSERT_TRUE(counters->collect());
    EXPECT_FALSE(counters->performance_and_frequency());  // one sample
    nuvra::test::write_file(cpu0 / "scaling_cur_freq", "3000000\n");
    ASSERT_TRUE(counters->collect());
    const auto pf = counters->performance_and_frequency();
    ASSERT_TRUE(pf);
    // Means of 2.0 and 3.0 GHz: 2.5 GHz against a nominal 2.0 GHz.
    EXPECT_DOUBLE_EQ(pf->first, 125.0);
    EXPECT_DOUBLE_EQ(pf->second, 2000.0);
    fs::remove(cpu0 / "scaling_cur_freq");
    EXPECT_FALSE(counters->collect());
}

TEST(DecodeWorkers, EachCountOpensItsOwnDecoderWithTheClampedWorkers) {
    std::vector<std::optional<int>> seen;
    std::vector<ScriptedDecoder*> decoders;
    DecodeWorkerInput input{.worker_counts = {0, 2, 200}, .start = MediaTime(30'000'000)};
    input.open_decoder = [&]() -> Result<std::unique_ptr<video::DecoderBackend>> {
        seen.push_back(video::decoder_worker_override());
        auto decoder = std::make_unique<ScriptedDecoder>(12, MediaTime(400'000), video::DecoderBackendKind::Mvc);
        decoders.push_back(decoder.get());
        return decoder;
    };
    video::set_decoder_worker_override(7);
    auto runs = join_perf_test_decoder(input);
    ASSERT_TRUE(runs) << runs.error();
    EXPECT_EQ(video::decoder_worker_override(), 7);  // this thread's own is untouched
    video::set_decoder_worker_override(std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::optional<int>>{1, 2, 128}));
    ASSERT_EQ(runs->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*runs)[i].workers, input.worker_counts[i]);
        // 11 steps of 40 ms of video in about 11 ms of wall time: far faster than real time.
        EXPECT_GT((*runs)[i].rate, 1.0f);
        EXPECT_TRUE(decoders[i]->closed);
    }
    EXPECT_EQ(input.progress->load(), 3u);
}

TEST(DecodeWorkers, StopEndsTheRunningRunAfterItsFrameAndKeepsIt) {
    DecodeWorkerInput input{.worker_counts = {1, 2, 3}};
    int opened = 0;
    input.open_decoder = [&]() -> Result<std::unique_ptr<video::DecoderBackend>> {
        ++opened;
        auto decoder = std::make_unique<ScriptedDecoder>(1000, MediaTime(400'000), video::DecoderBackendKind::Mvc);
        decoder->on_frame = [stop = input.stop](int count) {
            if (count == 5) *stop = true;
        };
        return decoder;
    };
    auto runs = measure_decode_workers(input);
    ASSERT_TRUE(runs) << runs.error();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ((*runs)[0].workers, 1u);
}

TEST(DecodeWorkers, NotRunEndings) {
    struct Case {
        const char* name;
        std::function<Result<std::unique_ptr<video::DecoderBackend>>()> open;
        std::string text;
    };
    const std::vector<Case> cases{
        {"open fails", [] { return Result<std::unique_ptr<video::DecoderBackend>>(fail("no such title")); },
         "not run: a second decoder did not open (no such title)"},
        {"no frames",
         [] { return Result<std::unique_ptr<video::DecoderBackend>>(std::make_unique<ScriptedDecoder>(0, MediaTime(1), video::DecoderBackendKind::Mvc)); },
         "not run: the second decoder gave no frame"},
        {"decode error",
         [] {
             auto decoder = std::make_unique<ScriptedDecoder>(10, MediaTime(1), video::DecoderBackendKind::Mvc);
             decoder->fail_at_ = 3;
             return Result<std::unique_ptr<video::DecoderBackend>>(std::move(decoder));
         },
         "not run: the second decoder failed (bitstream damaged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeWorkerInput input{.worker_counts = {1, 2}, .open_decoder = c.open};
        auto runs = measure_decode_workers(input);
        ASSERT_FALSE(runs);
        EXPECT_EQ(runs.error(), c.text);
    }
}

TEST(DecodeWorkers, AFlatH264ClipHasNoWorkersToVary) {
    nuvra::test::TempDir root;
    const fs::path clip = root.path() / "flat.mp4";
    ASSERT_TRUE(nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "1", "-pix_fmt", "yuv420p",
                                         "-c:v", "libx264", "-preset", "ultrafast", clip.string()}));
    DecodeWorkerInput input{.worker_counts = {1, 2}};
    input.open_decoder = [&]() -> Result<std::unique_ptr<video::DecoderBackend>> {
        auto opened = video::open_file_backend({.locator = clip.string()}, {});
        if (!opened) return fail("open failed");
        return std::move(*opened);
    };
    auto runs = measure_decode_workers(input);
    ASSERT_FALSE(runs);
    EXPECT_EQ(runs.error(), "not run: only a 3D Blu-ray or other MVC video has workers to vary");
}

}  // namespace
}  // namespace nuvra::app::render_loop::perf_test
