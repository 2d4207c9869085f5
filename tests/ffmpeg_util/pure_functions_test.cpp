#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include "ffmpeg_util/colour.h"
#include "ffmpeg_util/decoded_frame.h"
#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/timestamps.h"

namespace nuvra::ffmpeg_util {
namespace {

namespace cc = colour_code;

struct ColourCase {
    const char* label;
    StreamColourFacts facts;
    std::uint32_t height;
    ColourDescription expected;
};

TEST(ColourTest, TagsBecomeRendererCodesWithDefaults) {
    const ColourCase cases[] = {
        {"untagged SD", {}, 480, {cc::kMatrixBt601, cc::kPrimariesSmpte170m, cc::kTransferBt709, false}},
        {"untagged HD", {}, 720, {cc::kMatrixBt709, cc::kPrimariesBt709, cc::kTransferBt709, false}},
        {"HDR10", {AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG}, 2160,
         {cc::kMatrixBt2020, cc::kPrimariesBt2020, cc::kTransferPq, false}},
        {"BT.2020 without transfer is PQ", {2, 2, AVCOL_SPC_BT2020_NCL, 0}, 2160,
         {cc::kMatrixBt2020, cc::kPrimariesBt2020, cc::kTransferPq, false}},
        {"HLG full range", {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_CL, AVCOL_RANGE_JPEG}, 1080,
         {cc::kMatrixBt2020, cc::kPrimariesBt2020, cc::kTransferHlg, true}},
        {"IPT-C2 forces PQ, BT.2020, full", {AVCOL_PRI_BT709, AVCOL_TRC_BT709, 15, AVCOL_RANGE_MPEG}, 1080,
         {cc::kMatrixIptC2, cc::kPrimariesBt2020, cc::kTransferPq, true}},
        {"P3 with sRGB curve", {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, 0}, 1080,
         {cc::kMatrixBt709, cc::kPrimariesSmpte432, cc::kTransferSrgb, false}},
        {"BT.470BG tags", {AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA22, AVCOL_SPC_BT470BG, 0}, 576,
         {cc::kMatrixBt601, cc::kPrimariesBt470bg, cc::kTransferGamma22, false}},
        {"unknown transfer tag defaults", {AVCOL_PRI_BT709, AVCOL_TRC_LINEAR, AVCOL_SPC_BT709, 0}, 1080,
         {cc::kMatrixBt709, cc::kPrimariesBt709, cc::kTransferBt709, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_color_tags(c.facts, c.height), c.expected) << c.label;
    }
}

TEST(ColourTest, LightLevelsBecomeTheHdrPart) {
    StreamColourFacts facts{AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, 1, 1000, std::nullopt};
    const auto description = frame_color_tags(facts, 2160);
    ASSERT_TRUE(description.light_levels);
    EXPECT_EQ(description.light_levels->max_cll, 1000u);
    EXPECT_EQ(description.light_levels->max_fall, 0u);
    EXPECT_EQ(describe_colour(description),
              "source colorimetry: matrix=2 range=limited primaries=1 transfer=5 mastering=none [HDR]");
    EXPECT_EQ(describe_colour(frame_color_tags({AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10, AVCOL_SPC_BT2020_NCL, 1}, 2160)),
              "source colorimetry: matrix=2 range=limited primaries=1 transfer=0 mastering=none [wide-gamut SDR]");
}

std::vector<std::uint8_t> buffer_with_capacity(std::size_t capacity) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(capacity);
    return bytes;
}

TEST(FramePoolTest, GetDropsOversizedTakesFirstFitElseLast) {
    auto pool = FramePool::create();
    pool->give_back(buffer_with_capacity(100));
    pool->give_back(buffer_with_capacity(5000));  // capacity / 4 > 1000: dropped on the next get
    pool->give_back(buffer_with_capacity(1500));
    pool->give_back(buffer_with_capacity(1200));
    auto first = frame_pool_get(*pool, 1000);
    EXPECT_EQ(first.capacity(), 1500u);
    EXPECT_EQ(pool->pooled_count(), 2u);  // 100 and 1200 left
    auto second = frame_pool_get(*pool, 2000);
    EXPECT_EQ(second.capacity(), 1200u);  // no fit: the last one, to be grown
    auto third = frame_pool_get(*pool, 50);
    EXPECT_EQ(third.capacity(), 100u);
    EXPECT_EQ(frame_pool_get(*pool, 50).capacity(), 0u);  // empty pool: a new buffer
}

TEST(FramePoolTest, BuffersGoBackWhileThePoolLivesElseAreFreed) {
    auto pool = FramePool::create();
    {
        PooledBuffer buffer = take_pooled_buffer(pool, 64);
        EXPECT_EQ(buffer.size(), 64u);
        PooledBuffer moved = std::move(buffer);
        EXPECT_EQ(pool->pooled_count(), 0u);
    }
    EXPECT_EQ(pool->pooled_count(), 1u);
    PooledBuffer orphan = take_pooled_buffer(pool, 64);
    pool.reset();  // the buffer must not touch the gone pool when released
}

TEST(ChapterListTest, CleansSortsAndNeedsTwoEntries) {
    const auto at = [](std::int64_t ticks) { return MediaTime(ticks); };
    auto list = finish_chapter_list(
        {{" Intro ", at(20)}, {std::string("  "), at(10)}, {"Late", at(-5)}, {"Dup", at(20)}, {"End", at(30)}});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_FALSE((*list)[0].name.has_value());
    EXPECT_EQ((*list)[1].name, "Intro");
    EXPECT_EQ((*list)[2].start, at(30));
    EXPECT_FALSE(finish_chapter_list({{"Only", at(0)}, {"Neg", at(-1)}}));
}

TEST(TimestampTrackerTest, JumpsAreAbsorbedIntoTheOffset) {
    AVFormatContext* context = avformat_alloc_context();
    TimestampTracker tracker = stream_time_bases(*context, 0, false);
    avformat_free_context(context);
    AVPacket* packet = av_packet_alloc();
    packet->duration = 3600;  // 40 ms in a 90 kHz time base
    const std::int64_t times[] = {90000, 93600, 97200, 900000 * 10, 900000 * 10 + 3600};
    std::vector<std::int64_t> repaired;
    for (std::int64_t t : times) {
        packet->dts = packet->pts = t;
        note_timestamp_discontinuity(tracker, *packet, 0, 1, 90000);
        apply_timestamp_offset(tracker, *packet, 1, 90000);
        repaired.push_back(packet->pts);
    }
    av_packet_free(&packet);
    EXPECT_EQ(repaired, (std::vector<std::int64_t>{90000, 93600, 97200, 100800, 104400}));
    ASSERT_TRUE(tracker.anchor());
    EXPECT_EQ(*tracker.anchor(), std::chrono::milliseconds(1120));
    tracker.reset_after_seek(MediaTime(50'000'009));  // in whole microseconds, truncated
    EXPECT_EQ(tracker.anchor(), std::chrono::microseconds(5'000'000));
    EXPECT_EQ(tracker.offset(), std::chrono::microseconds(0));
}

}  // namespace
}  // namespace nuvra::ffmpeg_util
