// Pictures through the frame driver: every input path converts with the picture's matrix and
// range; a decoder writing into the pipeline's pool hands its planes straight to the GPU; a depth
// ramp moves the eyes apart by the disparity the warp promises; a still is converted once.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_util/media_fixture.h"
#include "ffmpeg_util/media_input.h"
#include "ffmpeg_util/video_decoder.h"
#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::video::pipeline::test {
namespace {

using ffmpeg_util::DecodedFrame;
using ffmpeg_util::PlaneLayout;

struct Bar {
    const char* name;
    int y, cb, cr;  // 8-bit BT.709 limited-range codes of a 100 % colour bar
    int r, g, b;
};
constexpr Bar kBars[] = {
    {"white", 235, 128, 128, 255, 255, 255}, {"black", 16, 128, 128, 0, 0, 0},    {"red", 63, 102, 240, 255, 0, 0},
    {"green", 173, 42, 26, 0, 255, 0},       {"blue", 32, 240, 118, 0, 0, 255},   {"yellow", 219, 16, 138, 255, 255, 0},
    {"cyan", 188, 154, 16, 0, 255, 255},     {"magenta", 78, 214, 230, 255, 0, 255},
};

// A solid picture in one of the three layouts the decoder delivers: NV12, planar 4:2:0 with
// 8-bit samples, planar 4:2:0 with 10-bit codes in 16-bit samples.
std::shared_ptr<DecodedFrame> solid(const Bar& bar, PlaneLayout layout, int bits, std::uint32_t width,
                                    std::uint32_t height = 0) {
    if (height == 0) height = width;
    auto f = std::make_shared<DecodedFrame>();
    f->width = width;
    f->height = height;
    f->layout = layout;
    f->bit_depth = static_cast<std::uint8_t>(bits);
    const int scale = bits > 8 ? 4 : 1, bytes = bits > 8 ? 2 : 1;
    auto plane = [&](std::uint32_t samples, std::uint32_t rows, std::initializer_list<int> codes) {
        std::vector<std::uint8_t> data(std::size_t{samples} * rows * bytes);
        const std::vector<int> pattern(codes);
        for (std::size_t i = 0; i < std::size_t{samples} * rows; ++i) {
            const int v = pattern[i % pattern.size()] * scale;
            std::memcpy(data.data() + i * bytes, &v, bytes);
        }
        return ffmpeg_util::FramePlane{ffmpeg_util::PooledBuffer(std::move(data), {}), samples * bytes};
    };
    const std::uint32_t cw = f->chroma_width(), ch = f->chroma_height();
    f->planes[0] = plane(width, height, {bar.y});
    if (layout == PlaneLayout::ChromaInterleaved) {
        f->planes[1] = plane(2 * cw, ch, {bar.cb, bar.cr});
    } else {
        f->planes[1] = plane(cw, ch, {bar.cb});
        f->planes[2] = plane(cw, ch, {bar.cr});
    }
    return f;
}

class FrameTest : public PipelineTest {
protected:
    // A flat picture shown whole through a mono output at its own size.
    VideoPipeline flat_pipeline(PixelSize size) {
        VideoPipeline pipeline = build(size, size, OutputMode::MonoLeft);
        pipeline.prepare_for_source({.kind = SourceDescription::Kind::Video, .frame = size}, size);
        pipeline.set_view_mode(ViewMode::TwoD);
        pipeline.apply_depth_settings({});
        return pipeline;
    }

    // Every pixel of `target` against `expected`, within `tolerance` 8-bit steps.
    void expect_pixels(const gpu::Texture& target, const std::function<Rgb(std::uint32_t, std::uint32_t)>& expected, int tolerance,
                       const std::string& what) {
        const auto texels = read_rgba8(target);
        const std::uint32_t w = target.desc().size.width, h = target.desc().size.height;
        int worst = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const Rgb want = expected(x, y);
                const double channels[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(texels[4 * (y * w + x) + c] - static_cast<int>(std::lround(channels[c] * 255))));
            }
        EXPECT_LE(worst, tolerance) << what;
    }
};

TEST_F(FrameTest, EveryInputLayoutConvertsBt709LimitedRangeBars) {
    constexpr std::uint32_t kSize = 16;
    VideoPipeline pipeline = flat_pipeline({kSize, kSize});
    const gpu::Texture target = output_texture({kSize, kSize});
    struct Layout {
        PlaneLayout layout;
        int bits;
        const char* name;
    };
    for (const Layout& l : {Layout{PlaneLayout::ChromaInterleaved, 8, "NV12"}, Layout{PlaneLayout::Planar, 8, "planar 8-bit"},
                            Layout{PlaneLayout::Planar, 10, "planar 10-bit"}}) {
        for (const Bar& bar : kBars) {
            const auto picture = solid(bar, l.layout, l.bits, kSize);
            pipeline.upload_picture(picture);
            draw(pipeline, &target);
            const std::string what = std::string(l.name) + " " + bar.name;
            expect_pixels(target, [&](auto, auto) { return Rgb{bar.r / 255.0, bar.g / 255.0, bar.b / 255.0}; }, 3, what);
            expect_pixels(target, [&](auto x, auto y) { return expected_colour(*picture, x, y); }, 2, what + " (exact)");
        }
    }
}

// A wide picture in a square output: the bars above and below show the loop's background block.
TEST_F(FrameTest, TheBackgroundBlockFillsTheBarsAroundThePicture) {
    VideoPipeline pipeline = build({16, 8}, {16, 16}, OutputMode::MonoLeft);
    pipeline.prepare_for_source({.kind = SourceDescription::Kind::Video, .frame = {16, 8}}, {16, 16});
    pipeline.set_view_mode(ViewMode::TwoD);
    std::array<std::byte, 32> background{};
    const float grey = 0.502f;
    const std::uint32_t code = 2;
    for (int c = 0; c < 3; ++c) std::memcpy(background.data() + 4 * c, &grey, 4);
    const float intensity = 1.0f;
    std::memcpy(background.data() + 12, &intensity, 4);
    std::memcpy(background.data() + 24, &code, 4);
    std::array<std::byte, 16> edge{};
    const std::uint32_t no_edge = 255;
    std::memcpy(edge.data() + 8, &no_edge, 4);
    pipeline.set_output_blocks(background, false, edge);
    const Bar white{"white", 235, 128, 128, 255, 255, 255};
    pipeline.upload_picture(solid(white, PlaneLayout::ChromaInterleaved, 8, 16, 8));
    const gpu::Texture target = output_texture({16, 16});
    draw(pipeline, &target);
    // The 16 x 8 picture fills rows 4 to 11; grey above and below.
    expect_pixels(target, [](auto, auto y) { return y >= 4 && y < 12 ? Rgb{1, 1, 1} : Rgb{0.502, 0.502, 0.502}; }, 1, "bars");
}

TEST_F(FrameTest, FullRangePicturesKeepTheirExtremes) {
    constexpr std::uint32_t kSize = 8;
    VideoPipeline pipeline = flat_pipeline({kSize, kSize});
    const gpu::Texture target = output_texture({kSize, kSize});
    auto picture = solid({"full white", 255, 128, 128, 255, 255, 255}, PlaneLayout::ChromaInterleaved, 8, kSize);
    picture->colour.is_full_range = true;
    pipeline.upload_picture(picture);
    draw(pipeline, &target);
    expect_pixels(target, [](auto, auto) { return Rgb{1, 1, 1}; }, 1, "full-range white");
}

// The decoder writes into the pipeline's pool; its padded planes reach the GPU by a GPU copy.
TEST_F(FrameTest, PicturesDecodedIntoThePipelinePoolShowAsDecoded) {
    nuvra::test::TempDir dir;
    const auto clip = dir.path() / "pattern.mkv";
    ASSERT_TRUE(nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=0.2", "-pix_fmt", "yuv420p", "-c:v",
                                         "libx264", clip.string()}));
    VideoPipeline pipeline = flat_pipeline({96, 64});
    auto input = ffmpeg_util::open_input(clip.string());
    ASSERT_TRUE(input);
    auto decoder = ffmpeg_util::VideoDecoder::open(*input->format_context()->streams[0], {.pool = pipeline.frame_pool()});
    ASSERT_TRUE(decoder);
    std::vector<DecodedFrame> pictures;
    ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
    while (ffmpeg_util::read_packet(*input, packet.get())) (void)decoder->decode(packet.get(), pictures);
    (void)decoder->decode(nullptr, pictures);
    ASSERT_FALSE(pictures.empty());
    auto picture = std::make_shared<DecodedFrame>(std::move(pictures.back()));
    ASSERT_NE(picture->planes[0].buffer.memory(), nullptr);  // the decoder's own bytes, in pool memory
    ASSERT_GT(picture->planes[0].stride_bytes, 96u);          // with the decoder's row padding
    // Untagged small pictures get BT.601 with SMPTE 170M primaries; the primaries are taken as
    // BT.709 here so that the reference needs no gamut conversion (the matrix stays BT.601).
    picture->colour.primaries = ffmpeg_util::colour_code::kPrimariesBt709;

    const gpu::Texture target = output_texture({96, 64});
    pipeline.upload_picture(picture);
    draw(pipeline, &target);
    expect_pixels(target, [&](auto x, auto y) { return expected_colour(*picture, x, y); }, 2, "decoded picture");
}

// A black picture with two white columns over a depth ramp (far left, near right): the right
// eye sees each column moved by strength / 2 x (convergence - depth) of its width.
TEST_F(FrameTest, DepthRampMovesEachColumnByItsDisparity) {
    constexpr std::uint32_t kW = 128, kH = 16;
    constexpr float kStrength = 0.5f, kConvergence = 0.5f;
    constexpr std::uint32_t kColumns[] = {32, 96};
    VideoPipeline pipeline = build({kW, kH}, {2 * kW, kH}, OutputMode::SbsFull);
    pipeline.prepare_for_source({.kind = SourceDescription::Kind::AnimatedPicture, .frame = {kW, kH}}, {2 * kW, kH});
    pipeline.set_view_mode(ViewMode::DepthDriven);
    pipeline.apply_depth_settings({.strength = kStrength, .convergence = kConvergence, .gamma = 1.0f});
    std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x : kColumns) std::fill_n(&rgba[4 * (y * kW + x)], 4, std::uint8_t{255});
    pipeline.upload_rgba_picture({.width = kW, .height = kH, .rgba = rgba, .identity = 1});
    std::vector<std::uint8_t> ramp(std::size_t{kW} * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) ramp[y * kW + x] = static_cast<std::uint8_t>(std::lround(255.0 * x / (kW - 1)));
    pipeline.install_depth_map(ramp, kW, kH, false);
    draw(pipeline, nullptr);

    for (int e = 0; e < 2; ++e) {
        const auto texels = read_rgba16f(pipeline.eye_texture(e));
        const float sign = e == 0 ? 1.0f : -1.0f;
        for (std::uint32_t column : kColumns) {
            // The depth the warp samples at the column (its map read between texels).
            const double u = (column + 0.5) / kW;
            const double depth = std::clamp(u * kW - 0.5, 0.0, kW - 1.0) / (kW - 1);
            const double expected = column + 0.5 + sign * kStrength * 0.5 * (depth - kConvergence) * kW;
            // The brightness-weighted centre of the column's light in the middle row, near the column.
            double sum = 0, weighted = 0;
            const std::uint32_t row = kH / 2;
            for (std::uint32_t x = column - 16; x < column + 16; ++x) {
                const float v = texels[4 * (row * kW + x)];
                sum += v;
                weighted += v * (x + 0.5);
            }
            ASSERT_GT(sum, 0.5) << "eye " << e << " column " << column << " is missing";
            EXPECT_NEAR(weighted / sum, expected, 0.6) << "eye " << e << " column " << column;
        }
    }
}

TEST_F(FrameTest, AnUnchangedStillIsConvertedOnce) {
    if (!device().features().timestamp_queries) GTEST_SKIP() << "the CPU device has no timestamps";
    constexpr std::uint32_t kSize = 16;
    VideoPipeline pipeline = build({kSize, kSize}, {kSize, kSize}, OutputMode::MonoLeft);
    pipeline.prepare_for_source({.kind = SourceDescription::Kind::StillPicture, .frame = {kSize, kSize}}, {kSize, kSize});
    pipeline.set_view_mode(ViewMode::TwoD);
    std::vector<std::uint8_t> rgba(kSize * kSize * 4, 200);
    pipeline.upload_rgba_picture({.width = kSize, .height = kSize, .rgba = rgba, .identity = 7});
    auto timer = value(gpu::GpuPassTimer::create(device(), 32));
    const gpu::Texture target = output_texture({kSize, kSize});
    auto has_conversion = [](const gpu::GpuPassTimer& t) {
        return std::ranges::find(t.pass_names(), std::string("yuv-to-rgb")) != t.pass_names().end();
    };

    timer.begin_frame();
    draw(pipeline, &target, &timer);
    EXPECT_TRUE(has_conversion(timer));
    for (int frame = 0; frame < 3; ++frame) {
        timer.begin_frame();
        draw(pipeline, &target, &timer);
        EXPECT_FALSE(has_conversion(timer)) << "frame " << frame;
        EXPECT_TRUE(std::ranges::find(timer.pass_names(), std::string("output")) != timer.pass_names().end());
    }
    EXPECT_EQ(pipeline.conversion_count(), 1u);
    expect_pixels(target, [](auto, auto) { return Rgb{200 / 255.0, 200 / 255.0, 200 / 255.0}; }, 1, "the still");

    // Another picture of the same source is converted again, once.
    std::fill(rgba.begin(), rgba.end(), std::uint8_t{40});
    pipeline.upload_rgba_picture({.width = kSize, .height = kSize, .rgba = rgba, .identity = 8});
    draw(pipeline, &target);
    draw(pipeline, &target);
    EXPECT_EQ(pipeline.conversion_count(), 2u);
    expect_pixels(target, [](auto, auto) { return Rgb{40 / 255.0, 40 / 255.0, 40 / 255.0}; }, 1, "the next still");
}

}  // namespace
}  // namespace nuvra::video::pipeline::test
