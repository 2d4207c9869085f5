#include <gtest/gtest.h>

#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_util/export_writer.h"
#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/video_decoder.h"
#include "support/temp_dir.h"

namespace nuvra::ffmpeg_util {
namespace {

// An NV12 picture whose luma is `value` everywhere.
ExportFrame grey_picture(MediaTime pts, std::uint8_t value, int width, int height) {
    ExportFrame frame{pts, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3 / 2, 128)};
    std::fill_n(frame.bytes.begin(), width * height, value);
    return frame;
}

TEST(ExportWriterTest, WritesPicturesAndChaptersThatReadBack) {
    test::TempDir dir;
    const auto path = dir.path() / "export.mkv";
    auto encoder = export_encoder_candidates(ExportEncoderRequest{.width = 64, .height = 48, .frame_rate_num = 25,
                                                                  .wants_global_header = true});
    ASSERT_TRUE(encoder) << encoder.error().message;
    EXPECT_EQ(encoder->encoder_name.find("264") != std::string::npos, true) << encoder->encoder_name;
    ExportChannel channel(kExportChannelCapacity);
    using std::chrono::milliseconds;
    const std::vector<ExportChapter> chapters{{"Start", milliseconds(0), milliseconds(400)},
                                              {"Later", milliseconds(400), milliseconds(800)}};
    std::expected<void, ExportWriteError> result;
    std::thread writer([&] { result = export_writer_loop(path, std::move(*encoder), chapters, channel); });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(channel.push(grey_picture(i * milliseconds(40), static_cast<std::uint8_t>(40 + i * 8), 64, 48)));
    ASSERT_TRUE(channel.push(ExportEnd{}));
    writer.join();
    ASSERT_TRUE(result) << result.error().message;

    auto input = open_input(path.string());
    ASSERT_TRUE(input) << input.error().message;
    AVFormatContext* context = input->format_context();
    EXPECT_EQ(context->nb_chapters, 2u);
    auto decoder = VideoDecoder::open(*context->streams[0], {});
    ASSERT_TRUE(decoder);
    std::vector<DecodedFrame> frames;
    AvPacketPtr packet = make_packet();
    while (read_packet(*input, packet.get())) (void)decoder->decode(packet.get(), frames);
    (void)decoder->decode(nullptr, frames);
    ASSERT_EQ(frames.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(frames[i].timestamp, i * std::chrono::milliseconds(40));
        const FramePlane& luma = frames[i].planes[0];
        EXPECT_NEAR(luma.buffer.data()[luma.stride_bytes + 36], 40 + i * 8, 3);
    }
}

TEST(ExportWriterTest, RefusesOddSidesAndWrongPictureSizes) {
    auto odd = export_encoder_candidates(ExportEncoderRequest{.width = 63, .height = 48});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message, "two-plane YUV needs even sides, got 63x48");

    test::TempDir dir;
    auto encoder = export_encoder_candidates(ExportEncoderRequest{.width = 64, .height = 48, .wants_global_header = true});
    ASSERT_TRUE(encoder);
    ExportChannel channel(kExportChannelCapacity);
    ASSERT_TRUE(channel.push(ExportFrame{MediaTime::zero(), std::vector<std::uint8_t>(10)}));
    auto result = export_writer_loop(dir.path() / "bad.mkv", std::move(*encoder), {}, channel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, ExportWriteStep::Encoder);
    EXPECT_FALSE(channel.push(ExportEnd{}));  // the writer closed the channel
}

TEST(ExportWriterTest, TenBitH265IsWrittenOrFallsBackToEightBitSdr) {
    auto encoder = export_encoder_candidates(ExportEncoderRequest{
        .is_h265 = true, .width = 64, .height = 48, .signal = {ExportTransfer::Pq, true}});
    ASSERT_TRUE(encoder) << encoder.error().message;
    if (encoder->encoder_name == "libx265") {
        EXPECT_TRUE(encoder->signal.is_ten_bit);
        EXPECT_EQ(encoder->signal.transfer, ExportTransfer::Pq);
    } else {
        EXPECT_FALSE(encoder->signal.is_ten_bit);
    }
}

}  // namespace
}  // namespace nuvra::ffmpeg_util
