#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/media_fixture.h"
#include "ffmpeg_util/video_decoder.h"

namespace nuvra::ffmpeg_util {
namespace {

using test::TestMedia;

struct Decoded {
    std::vector<DecodedFrame> frames;
    int rejected_packets = 0;
    MediaTime start{};  // the video stream's start (Matroska shifts it past audio priming)
};

AvResult<Decoded> decode_all(const std::filesystem::path& file, VideoDecoderOptions options = {}) {
    auto input = open_input(file.string());
    if (!input) return std::unexpected(input.error());
    AVFormatContext* context = input->format_context();
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::unexpected(AvError{index, "no video"});
    auto decoder = VideoDecoder::open(*context->streams[index], options);
    if (!decoder) return std::unexpected(decoder.error());
    Decoded out;
    const AVStream* stream = context->streams[index];
    if (stream->start_time != AV_NOPTS_VALUE) {
        out.start = to_media_time(stream->start_time, stream->time_base.num, stream->time_base.den);
    }
    AvPacketPtr packet = make_packet();
    while (read_packet(*input, packet.get())) {
        if (packet->stream_index != index) continue;
        if (!decoder->decode(packet.get(), out.frames)) ++out.rejected_packets;
    }
    (void)decoder->decode(nullptr, out.frames);
    return out;
}

class ClipDecodeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ClipDecodeTest, EveryPictureDecodesInOrderWithItsTimestamp) {
    ASSERT_TRUE(TestMedia::get().make(GetParam()));
    auto decoded = decode_all(TestMedia::get().path(GetParam()));
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->frames.size(), static_cast<std::size_t>(test::kClipFrames));
    EXPECT_EQ(decoded->rejected_packets, 0);
    for (int i = 0; i < test::kClipFrames; ++i) {
        const DecodedFrame& frame = decoded->frames[i];
        EXPECT_EQ(frame.timestamp, decoded->start + i * test::kFrameDuration) << "picture " << i;
        EXPECT_EQ(frame.duration, test::kFrameDuration);
        EXPECT_EQ(test::picture_index(frame.planes[0].buffer.data(), frame.planes[0].stride_bytes), i);
        EXPECT_EQ(frame.width, 160u);
        EXPECT_EQ(frame.height, 120u);
        EXPECT_EQ(frame.bit_depth, 8);
        EXPECT_EQ(frame.layout, PlaneLayout::Planar);
        ASSERT_GE(frame.planes[1].stride_bytes, 80u);  // the decoder's own rows, padded
        ASSERT_GE(frame.planes[1].buffer.size(), frame.planes[1].stride_bytes * 59u + 80u);
        // Untagged SD material gets the BT.601 matrix with SMPTE 170M primaries.
        EXPECT_EQ(frame.colour.matrix, colour_code::kMatrixBt601);
        EXPECT_EQ(frame.colour.primaries, colour_code::kPrimariesSmpte170m);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClipDecodeTest,
                         ::testing::Values("h264.mp4", "h264.mkv", "hevc.mp4", "hevc.mkv", "vp9.mp4", "vp9.mkv"),
                         test::clip_test_name);

TEST(VideoDecoderTest, InterlacedPicturesAreDeinterlacedOnePerFrame) {
    ASSERT_TRUE(TestMedia::get().make("interlaced.mkv"));
    auto decoded = decode_all(TestMedia::get().path("interlaced.mkv"));
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->frames.size(), static_cast<std::size_t>(test::kClipFrames));
    for (int i = 0; i < test::kClipFrames; ++i) {
        const DecodedFrame& frame = decoded->frames[i];
        EXPECT_TRUE(frame.is_interlaced_source);
        EXPECT_EQ(frame.timestamp, decoded->start + i * test::kFrameDuration);
        EXPECT_EQ(test::picture_index(frame.planes[0].buffer.data(), frame.planes[0].stride_bytes), i);
    }
}

TEST(VideoDecoderTest, InterlacedPicturesPassUntouchedWhenDeinterlacingIsOff) {
    ASSERT_TRUE(TestMedia::get().make("interlaced.mkv"));
    auto decoded = decode_all(TestMedia::get().path("interlaced.mkv"), VideoDecoderOptions{.deinterlace = false});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->frames.size(), static_cast<std::size_t>(test::kClipFrames));
    EXPECT_FALSE(decoded->frames[0].is_interlaced_source);
}

TEST(VideoDecoderTest, SizeCapScalesDownKeepingAspect) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto decoded = decode_all(TestMedia::get().path("h264.mkv"),
                              VideoDecoderOptions{.size_cap = PictureSize{80, 80}});
    ASSERT_TRUE(decoded);
    ASSERT_FALSE(decoded->frames.empty());
    EXPECT_EQ(decoded->frames[0].width, 80u);
    EXPECT_EQ(decoded->frames[0].height, 60u);
    EXPECT_EQ(decoded->frames[0].planes[0].stride_bytes, 80u);
}

// The decoder writes its pictures straight into pool memory: a held picture is that memory, and
// released pictures give it back, the pool keeping only a little of it for reuse.
TEST(VideoDecoderTest, PicturesAreDecodedIntoPoolMemoryAndGiveItBack) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto pool = FramePool::create();
    {
        auto decoded = decode_all(TestMedia::get().path("h264.mkv"), VideoDecoderOptions{.pool = pool});
        ASSERT_TRUE(decoded);
        EXPECT_EQ(pool->live_plane_count(), 3u * test::kClipFrames);  // the decoder is gone, the pictures hold it
        for (const DecodedFrame& frame : decoded->frames) {
            for (const FramePlane& plane : frame.planes) {
                ASSERT_NE(plane.buffer.memory(), nullptr);
                EXPECT_GE(plane.buffer.data(), plane.buffer.memory()->data());
                EXPECT_LE(plane.buffer.offset_in_memory() + plane.buffer.size(), plane.buffer.memory()->size());
            }
        }
        EXPECT_EQ(pool->pooled_count(), 0u);  // nothing was copied into byte buffers
    }
    EXPECT_EQ(pool->live_plane_count(), 0u);
    EXPECT_GE(pool->free_plane_count(), 3u * test::kClipFrames);  // all back for reuse
}

// A player holds a few pictures at a time; the pool then never grows past what the decoder and
// those few pictures use.
TEST(VideoDecoderTest, PoolMemoryStaysBoundedWhilePicturesComeAndGo) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto input = open_input(TestMedia::get().path("h264.mkv").string());
    ASSERT_TRUE(input);
    const int index = av_find_best_stream(input->format_context(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(index, 0);
    auto pool = FramePool::create();
    auto decoder = VideoDecoder::open(*input->format_context()->streams[index], {.thread_count = 1, .pool = pool});
    ASSERT_TRUE(decoder);
    AvPacketPtr packet = make_packet();
    std::vector<DecodedFrame> held;
    std::size_t most_live = 0;
    int pictures = 0;
    for (bool more = true; more;) {
        more = static_cast<bool>(read_packet(*input, packet.get()));
        if (more && packet->stream_index != index) continue;
        std::vector<DecodedFrame> out;
        (void)decoder->decode(more ? packet.get() : nullptr, out);
        for (auto& frame : out) {
            ++pictures;
            held.push_back(std::move(frame));
            if (held.size() > 2) held.erase(held.begin());
        }
        most_live = std::max(most_live, pool->live_plane_count());
    }
    EXPECT_EQ(pictures, test::kClipFrames);
    // The clip's stream keeps at most a few reference pictures; two more are held here. The pool
    // never made more than it lent out at the busiest moment.
    EXPECT_LE(most_live, 3u * 8u);
    EXPECT_LE(pool->free_plane_count() + pool->live_plane_count(), most_live);
}

// A stream that claims an absurd picture size; nothing may be allocated for it.
TEST(VideoDecoderTest, AbsurdPictureSizeIsRefusedBeforeDecoding) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto input = open_input(TestMedia::get().path("h264.mkv").string());
    ASSERT_TRUE(input);
    AVStream* stream = input->format_context()->streams[0];
    stream->codecpar->width = 30000;
    stream->codecpar->height = 30000;
    auto decoder = VideoDecoder::open(*stream, {});
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error().message, "picture size 30000x30000 is not one the player decodes");

    // A raw-video file whose header makes the same claim is refused with an error, not a crash.
    test::TempDir dir;
    const auto file = dir.path() / "huge.y4m";
    std::ofstream(file, std::ios::binary) << "YUV4MPEG2 W30000 H30000 F25:1 Ip A1:1 C420jpeg\nFRAME\nxxxx";
    auto raw = open_input(file.string());
    if (raw) {
        EXPECT_FALSE(VideoDecoder::open(*raw->format_context()->streams[0], {}));
    }
}

TEST(VideoDecoderTest, PictureSizeLimits) {
    EXPECT_TRUE(check_picture_size(1920, 1080));
    EXPECT_TRUE(check_picture_size(16384, 8640));
    EXPECT_FALSE(check_picture_size(0, 1080));
    EXPECT_FALSE(check_picture_size(-4, 4));
    EXPECT_FALSE(check_picture_size(16385, 2));
    EXPECT_FALSE(check_picture_size(16384, 16384));
}

}  // namespace
}  // namespace nuvra::ffmpeg_util
