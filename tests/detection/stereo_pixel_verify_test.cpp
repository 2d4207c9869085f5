#include <gtest/gtest.h>

#include <string>

#include "detection/internal/phase_correlation.h"
#include "detection/internal/pixel_grid.h"
#include "detection/stereo_pixel_verify.h"
#include "detection_log.h"
#include "synthetic_pictures.h"

namespace nuvra::detection {
namespace {

using Kind = StereoPixelVerdict::Kind;
using test::last_log_line;
using test::Plane;

StereoPixelVerdict verify_grey(const Plane& picture, bool sbs, bool tb) {
    const std::vector<std::uint8_t> bytes = test::grey_rgba(picture);
    return verify_stereo_pixels(PixelSource::rgba8(picture.width, picture.height, bytes), sbs, tb);
}

TEST(VerifyStereoPixels, ShiftedCopySideBySideIsConfirmedClear) {
    const Plane left = test::smooth_noise(256, 256, 1);
    const Plane sbs = test::pack(left, test::constant_shift(left, 6), false);
    const StereoPixelVerdict verdict = verify_grey(sbs, true, true);
    EXPECT_EQ(verdict.kind, Kind::ConfirmedSbs) << verdict.debug_text();
    EXPECT_TRUE(verdict.clear) << verdict.debug_text();
    EXPECT_EQ(verdict.disparity_px, 6) << verdict.debug_text();
    EXPECT_GE(verdict.psr, 80.0f);
    const std::string line = last_log_line();
    EXPECT_NE(line.find("pixel verify: 512x256 [Horizontal: psr="), std::string::npos) << line;
    EXPECT_NE(line.find("agree CLEAR; Vertical: psr="), std::string::npos) << line;
    EXPECT_NE(line.find("(confirm psr>=10, window 15 % of eye width, blocks >=3 and >=40 %, or psr>=80 with every "
                        "one of >=2 agreeing) -> ConfirmedSbs { psr: "),
              std::string::npos)
        << line;
}

TEST(VerifyStereoPixels, ShiftedCopyOverUnderIsConfirmed) {
    const Plane top = test::smooth_noise(384, 200, 2);
    const Plane tb = test::pack(top, test::constant_shift(top, -4), true);
    const StereoPixelVerdict verdict = verify_grey(tb, true, true);
    EXPECT_EQ(verdict.kind, Kind::ConfirmedTb) << verdict.debug_text();
    EXPECT_EQ(verdict.disparity_px, -4) << verdict.debug_text();
}

TEST(VerifyStereoPixels, BothSplitsQualifyingIsNeverClear) {
    // [A | A+6] over [A+3 | A+9]: both the halves side by side and over-under are shifted pairs
    const Plane a = test::smooth_noise(200, 128, 11);
    const Plane top = test::pack(a, test::constant_shift(a, 6), false);
    const Plane bottom = test::pack(test::constant_shift(a, 3), test::constant_shift(a, 9), false);
    const StereoPixelVerdict verdict = verify_grey(test::pack(top, bottom, true), true, true);
    EXPECT_TRUE(verdict.is_confirmed()) << verdict.debug_text();
    EXPECT_FALSE(verdict.clear) << verdict.debug_text();
    const std::string line = last_log_line();
    EXPECT_NE(line.find("Horizontal: psr="), std::string::npos);
    EXPECT_EQ(line.find(" agree;"), std::string::npos) << "both splits should qualify: " << line;
}

TEST(VerifyStereoPixels, HalvesOfOnePictureAreRefuted) {
    for (unsigned seed = 3; seed < 6; ++seed) {
        const StereoPixelVerdict verdict = verify_grey(test::smooth_noise(512, 256, seed), true, true);
        EXPECT_EQ(verdict.kind, Kind::Refuted) << verdict.debug_text();
    }
    // fine texture: no chance peak reaches the basic strength
    const StereoPixelVerdict fine = verify_grey(test::smooth_noise(512, 256, 3, 1), true, true);
    EXPECT_EQ(fine.kind, Kind::Refuted) << fine.debug_text();
    EXPECT_EQ(fine.reason, StereoRefuteReason::NoStereoSignature);
}

TEST(VerifyStereoPixels, OffsetBeyondTheWindowIsOutOfRange) {
    // eye width 256: the window is 38 cells; a 60-cell offset still correlates strongly
    const Plane left = test::smooth_noise(256, 256, 4);
    const StereoPixelVerdict verdict = verify_grey(test::pack(left, test::constant_shift(left, 60), false), true, false);
    EXPECT_EQ(verdict.kind, Kind::Refuted) << verdict.debug_text();
    EXPECT_EQ(verdict.reason, StereoRefuteReason::PeakOutOfRange);
}

TEST(VerifyStereoPixels, OddWidthAndNoRequestedSplit) {
    const Plane odd = test::smooth_noise(511, 256, 5);
    EXPECT_EQ(verify_grey(odd, true, false), (StereoPixelVerdict{.kind = Kind::Refuted,
                                                                  .reason = StereoRefuteReason::OddDimension}));
    EXPECT_EQ(last_log_line().find("-> Refuted { reason: OddDimension }") != std::string::npos, true);

    EXPECT_EQ(verify_grey(odd, false, false).kind, Kind::Inconclusive);
    EXPECT_NE(last_log_line().find("pixel verify: 511x256 [] ("), std::string::npos) << last_log_line();
}

TEST(VerifyStereoPixels, SmallAndInvalidPicturesAreSilentlyInconclusive) {
    const std::size_t before = test::log_line_count();
    EXPECT_EQ(verify_grey(test::smooth_noise(95, 60, 6), true, true).kind, Kind::Inconclusive);
    std::vector<std::uint8_t> short_buffer(100 * 100 * 4 - 1);
    EXPECT_EQ(verify_stereo_pixels(PixelSource::rgba8(100, 100, short_buffer), true, true).kind, Kind::Inconclusive);
    EXPECT_EQ(verify_stereo_pixels(PixelSource::rgba8(0, 100, {}), true, true).kind, Kind::Inconclusive);
    std::vector<std::uint8_t> luma(200 * 100);
    EXPECT_EQ(verify_stereo_pixels(PixelSource::luma_plane(SampleDepth::Bits10, 200, 200, 100, luma), true, true).kind,
              Kind::Inconclusive);  // 10-bit rows need 400 bytes
    EXPECT_EQ(test::log_line_count(), before);

    // 100 × 60 is measured at full size; halves over-under are 30 rows: no block stage
    const Plane left = test::smooth_noise(50, 60, 7);
    verify_grey(test::pack(left, test::constant_shift(left, 2), false), false, true);
    EXPECT_NE(last_log_line().find("pixel verify: 100x60 [Vertical: psr="), std::string::npos) << last_log_line();
    EXPECT_NE(last_log_line().find("blocks 0/0 agree"), std::string::npos) << last_log_line();
}

TEST(VerifyStereoPixels, LargePicturesAreReducedTo512) {
    const Plane left = test::smooth_noise(512, 512, 8);
    const StereoPixelVerdict verdict = verify_grey(test::pack(left, test::constant_shift(left, 10), false), true, false);
    EXPECT_EQ(verdict.kind, Kind::ConfirmedSbs) << verdict.debug_text();
    EXPECT_EQ(verdict.disparity_px, 5);  // grid cells are 2 × 2 pixels
    EXPECT_NE(last_log_line().find("pixel verify: 512x256 ["), std::string::npos);

    const internal::GridShape shape = internal::make_grid_shape(513, 100);
    EXPECT_EQ(shape.cols, 512u);
    EXPECT_EQ(shape.rows, 100u);
    EXPECT_EQ(shape.column_ranges.back().end, 513u);
    EXPECT_EQ(shape.column_ranges[0].end - shape.column_ranges[0].begin, 1u);
}

// A 10-bit luma plane with padded rows, as decoders hand them over.
std::vector<std::uint8_t> luma10(const Plane& picture, std::uint32_t stride) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const auto v = static_cast<std::uint16_t>(picture.at(x, y) * 1023.0f + 0.5f);
            bytes[static_cast<std::size_t>(y) * stride + x * 2] = static_cast<std::uint8_t>(v & 0xFF);
            bytes[static_cast<std::size_t>(y) * stride + x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return bytes;
}

TEST(StereoVerifyWorker, AnswersJobsInOrderAndEndsWhenAnswersAreUnread) {
    const Plane left = test::smooth_noise(200, 150, 9);
    const Plane sbs = test::pack(left, test::constant_shift(left, 3), false);
    const std::uint32_t stride = 400 * 2 + 64;
    auto [job_sender, job_receiver] = make_channel<StereoVerifyJob>();
    auto [verdict_sender, verdict_receiver] = make_channel<StereoPixelVerdict>();
    auto worker = start_stereo_recheck_thread(std::move(job_receiver), std::move(verdict_sender));
    ASSERT_TRUE(worker) << worker.error().text();

    job_sender.send({luma10(sbs, stride), stride, 400, 150, 2, true, false});
    job_sender.send({luma10(sbs, stride), stride, 399, 150, 2, true, false});  // odd width
    const auto first = verdict_receiver.receive();
    const auto second = verdict_receiver.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kind, Kind::ConfirmedSbs) << first->debug_text();
    EXPECT_EQ(first->disparity_px, 3);
    EXPECT_EQ(second->reason, StereoRefuteReason::OddDimension);

    { auto gone = std::move(verdict_receiver); }  // nobody reads answers any more
    job_sender.send({luma10(sbs, stride), stride, 400, 150, 2, true, false});
    worker->join();  // ends after that job although its job channel is still open
}

TEST(CorrelateHalvesFft, ShiftConventionAndDegenerateGrids) {
    const Plane noise = test::smooth_noise(96, 80, 10);
    Plane moved = test::shifted_view(noise, [](int, int) { return 3; });
    // second(x, y) = first(x + 3, y - 2): content of the second lies 3 right and 2 up in the first
    Plane second{noise.width, noise.height, std::vector<float>(noise.values.size())};
    for (int y = 0; y < noise.height; ++y)
        for (int x = 0; x < noise.width; ++x) second.values[y * noise.width + x] = moved.at(x, y - 2);
    internal::FftPlanCache plans;
    const auto peak = internal::correlate_halves_fft(noise.values, second.values, 96, 80, plans);
    EXPECT_EQ(peak.shift_x, 3);
    EXPECT_EQ(peak.shift_y, -2);
    EXPECT_GT(peak.psr, 20.0f);

    const std::vector<float> flat(96 * 80, 0.5f);
    const auto none = internal::correlate_halves_fft(flat, flat, 96, 80, plans);
    EXPECT_EQ(none.psr, 0.0f);
    const auto tiny = internal::correlate_halves_fft(std::vector<float>(7 * 9), std::vector<float>(7 * 9), 7, 9, plans);
    EXPECT_EQ(tiny.psr, 0.0f);
    EXPECT_EQ(tiny.shift_x, 0);
}

}  // namespace
}  // namespace nuvra::detection
