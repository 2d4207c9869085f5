// The re-check's rules with a worker thread that answers with scripted verdicts, and once with the
// real "stereo-recheck" worker on a side-by-side frame.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "app/render_loop/stereo_recheck/stereo_recheck.h"
#include "ffmpeg_util/decoded_frame.h"
#include "support/log_capture.h"

namespace nuvra::app::render_loop::stereo_recheck {
namespace {

using namespace std::chrono_literals;
using Verdict = detection::StereoPixelVerdict;
using detection::LayoutKind;

const Verdict kNothing{.kind = Verdict::Kind::Inconclusive};
const Verdict kRefuted{.kind = Verdict::Kind::Refuted};
const Verdict kClearSbs{.kind = Verdict::Kind::ConfirmedSbs, .clear = true};
const Verdict kUnclearSbs{.kind = Verdict::Kind::ConfirmedSbs, .clear = false};

// A 256 x 128 grey frame in memory, or one whose left half repeats shifted in its right half.
std::shared_ptr<ffmpeg_util::DecodedFrame> frame(bool stereo = false) {
    auto f = std::make_shared<ffmpeg_util::DecodedFrame>();
    f->width = 256;
    f->height = 128;
    std::vector<std::uint8_t> bytes(256 * 128);
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            const std::uint32_t u = stereo ? (x % 128 + (x >= 128 ? 4 : 0)) : x;
            bytes[y * 256 + x] = static_cast<std::uint8_t>(((u * 37) ^ (y * 91) ^ (u * y)) & 0xFF);
        }
    f->planes[0] = {.buffer = ffmpeg_util::PooledBuffer(std::move(bytes), {}), .stride_bytes = 256};
    return f;
}

// A worker that answers each job with the next scripted verdict.
StartWorker scripted(std::deque<Verdict> script) {
    return [script = std::move(script)](Receiver<detection::StereoVerifyJob> jobs, Sender<Verdict> verdicts) mutable {
        return NamedThread::start("stereo-recheck", [jobs = std::move(jobs), verdicts = std::move(verdicts), script]() mutable {
            while (jobs.receive()) {
                const Verdict next = script.empty() ? kNothing : script.front();
                if (!script.empty()) script.pop_front();
                verdicts.send(next);
            }
        });
    };
}

RecheckStart armed(LayoutKind opening = LayoutKind::TwoD) {
    return {.opening = {.layout = detection::StereoLayout(opening)}, .plan = load_file::PixelCheckPlan::Both,
            .display_width = 256, .display_height = 128, .path = "/p/clip.mkv"};
}

// Plays `seconds` of 25 fps frames through the re-check, waiting for each verdict, and returns the
// first replacing decision.
std::optional<load_file::StereoDecision> play(StereoRecheck& recheck, double seconds, double from = 0, bool by_hand = false) {
    const auto picture = frame();
    for (double t = from; t < from + seconds && recheck.is_armed(); t += 0.04) {
        const MediaTime position = std::chrono::duration_cast<MediaTime>(std::chrono::duration<double>(t));
        if (auto decided = recheck.step(picture.get(), position, by_hand)) return decided;
        std::this_thread::sleep_for(2ms);  // the worker answers between frames
    }
    return std::nullopt;
}

TEST(StereoRecheck, AClearPairReplacesAFlatOpeningVerdict) {
    StereoRecheck recheck(scripted({kNothing, kClearSbs}));
    test::LogCapture log;
    recheck.arm(armed());
    EXPECT_TRUE(log.has("stereo recheck: the first frame was inconclusive - checking playback for 2 s"));
    const auto decided = play(recheck, 5);
    ASSERT_TRUE(decided.has_value());
    EXPECT_EQ(decided->layout.kind, LayoutKind::SbsFull);
    EXPECT_FALSE(recheck.is_armed());
    EXPECT_TRUE(log.has("stereo recheck: SbsFull after"));
    EXPECT_TRUE(log.has("replacing the opening verdict TwoD"));
}

TEST(StereoRecheck, FiveEqualFindingsDecideFourDoNot) {
    {
        StereoRecheck recheck(scripted({kUnclearSbs, kUnclearSbs, kUnclearSbs, kUnclearSbs, kUnclearSbs}));
        recheck.arm(armed());
        const auto decided = play(recheck, 1.9);
        ASSERT_TRUE(decided.has_value());
        EXPECT_EQ(decided->layout.kind, LayoutKind::SbsFull);
    }
    StereoRecheck recheck(scripted({kUnclearSbs, kUnclearSbs, kUnclearSbs, kUnclearSbs, kRefuted}));
    test::LogCapture log;
    recheck.arm(armed());
    EXPECT_FALSE(play(recheck, 10).has_value());
    EXPECT_FALSE(recheck.is_armed());
    EXPECT_TRUE(log.has("stereo recheck: neither 5 frames agreed nor one showed a clear pair within the window - the opening verdict stays"));
}

TEST(StereoRecheck, EndsWithoutChangeWhenNothingCanBeReadSeekOrByHand) {
    {
        StereoRecheck recheck(scripted({}));
        test::LogCapture log;
        recheck.arm(armed());
        EXPECT_FALSE(play(recheck, 31).has_value());
        EXPECT_FALSE(recheck.is_armed());
        EXPECT_TRUE(log.has("stereo recheck: no frame had anything to read within 30 s - the opening verdict stays"));
    }
    {
        StereoRecheck recheck(scripted({kClearSbs}));
        test::LogCapture log;
        recheck.arm(armed());
        recheck.on_seek();
        EXPECT_FALSE(recheck.is_armed());
        EXPECT_TRUE(log.has("stereo recheck: ended by a seek - the opening verdict stays"));
    }
    StereoRecheck recheck(scripted({kClearSbs}));
    test::LogCapture log;
    recheck.arm(armed());
    EXPECT_FALSE(play(recheck, 2, 0, true).has_value());
    EXPECT_TRUE(log.has("stereo recheck: not applied - the viewer set this source by hand"));
}

TEST(StereoRecheck, AWorkerThatCannotStartEndsIt) {
    StereoRecheck recheck([](Receiver<detection::StereoVerifyJob>, Sender<Verdict>) -> Result<NamedThread> {
        return std::unexpected(Error("Resource temporarily unavailable"));
    });
    test::LogCapture log;
    recheck.arm(armed());
    const auto picture = frame();
    EXPECT_FALSE(recheck.step(picture.get(), MediaTime{0}, false).has_value());
    EXPECT_FALSE(recheck.is_armed());
    EXPECT_TRUE(log.has("stereo recheck: no thread to verify on (Resource temporarily unavailable)"));
}

TEST(StereoRecheck, TheRealWorkerConfirmsAPairOfShiftedHalves) {
    StereoRecheck recheck;
    recheck.arm(armed(LayoutKind::SbsFull));
    const auto picture = frame(true);
    test::LogCapture log;
    for (int i = 0; i < 200 && recheck.is_armed(); ++i) {
        recheck.step(picture.get(), MediaTime{i * 400'000}, false);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(recheck.is_armed());
    EXPECT_TRUE(log.has("pixel verify:")) << "the worker ran the halves test";
    EXPECT_TRUE(log.has("stereo recheck: the frames agree with the opening verdict SbsFull"));
}

}  // namespace
}  // namespace nuvra::app::render_loop::stereo_recheck
