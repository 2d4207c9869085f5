// A video pipeline on the CPU Vulkan device, pictures made in memory, and read-back of what the
// pipeline draws.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/float16.h"
#include "gpu/gpu_fixture.h"
#include "video/pipeline/pipeline.h"

namespace nuvra::video::pipeline::test {

using gpu::test::value;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// An NV12 picture from Y, Cb and Cr code functions of the pixel (chroma at half resolution).
template <class Luma, class Chroma>
std::shared_ptr<ffmpeg_util::DecodedFrame> nv12_picture(std::uint32_t width, std::uint32_t height, Luma luma, Chroma chroma) {
    auto frame = std::make_shared<ffmpeg_util::DecodedFrame>();
    frame->width = width;
    frame->height = height;
    frame->layout = ffmpeg_util::PlaneLayout::ChromaInterleaved;
    std::vector<std::uint8_t> y(std::size_t{width} * height);
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t x = 0; x < width; ++x) y[row * width + x] = luma(x, row);
    const std::uint32_t cw = frame->chroma_width(), ch = frame->chroma_height();
    std::vector<std::uint8_t> uv(std::size_t{cw} * ch * 2);
    for (std::uint32_t row = 0; row < ch; ++row)
        for (std::uint32_t x = 0; x < cw; ++x) {
            const auto [cb, cr] = chroma(x, row);
            uv[2 * (row * cw + x)] = cb;
            uv[2 * (row * cw + x) + 1] = cr;
        }
    frame->planes[0] = {ffmpeg_util::PooledBuffer(std::move(y), {}), width};
    frame->planes[1] = {ffmpeg_util::PooledBuffer(std::move(uv), {}), cw * 2};
    frame->colour = ffmpeg_util::ColourDescription{};  // BT.709, limited range
    return frame;
}

// A sample of a plane (8-bit, or 16-bit with the code in the low bits) as a code value.
inline double plane_code(const ffmpeg_util::DecodedFrame& f, int plane, std::uint32_t x, std::uint32_t y, int component = 0,
                         int components = 1) {
    const auto& p = f.planes[plane];
    const std::size_t bytes = f.bit_depth > 8 ? 2 : 1;
    const std::uint8_t* at = p.buffer.data() + std::size_t{p.stride_bytes} * y + bytes * (std::size_t{x} * components + component);
    if (bytes == 1) return *at;
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// What the pipeline shows of a decoded picture at a pixel on an 8-bit surface (0..1 each): the
// codes mapped by the picture's matrix and range, the chroma read between its samples (bilinear,
// clamped at the edges), the standard-range curve leaving the values as they are.
inline Rgb expected_colour(const ffmpeg_util::DecodedFrame& f, std::uint32_t x, std::uint32_t y) {
    namespace code = ffmpeg_util::colour_code;
    const double kr = f.colour.matrix == code::kMatrixBt601 ? 0.299 : f.colour.matrix == code::kMatrixBt2020 ? 0.2627 : 0.2126;
    const double kb = f.colour.matrix == code::kMatrixBt601 ? 0.114 : f.colour.matrix == code::kMatrixBt2020 ? 0.0593 : 0.0722;
    const double kg = 1 - kr - kb;
    const std::uint32_t cw = f.chroma_width(), ch = f.chroma_height();
    const double fx = std::clamp((x + 0.5) * cw / f.width - 0.5, 0.0, cw - 1.0);
    const double fy = std::clamp((y + 0.5) * ch / f.height - 0.5, 0.0, ch - 1.0);
    const auto x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
    const std::uint32_t x1 = std::min(x0 + 1, cw - 1), y1 = std::min(y0 + 1, ch - 1);
    const double ax = fx - x0, ay = fy - y0;
    const bool interleaved = f.layout == ffmpeg_util::PlaneLayout::ChromaInterleaved;
    auto chroma = [&](int c, std::uint32_t px, std::uint32_t py) {
        return interleaved ? plane_code(f, 1, px, py, c, 2) : plane_code(f, 1 + c, px, py);
    };
    double cbcr[2];
    for (int c = 0; c < 2; ++c)
        cbcr[c] = (chroma(c, x0, y0) * (1 - ax) + chroma(c, x1, y0) * ax) * (1 - ay) +
                  (chroma(c, x0, y1) * (1 - ax) + chroma(c, x1, y1) * ax) * ay;
    const double scale = f.bit_depth > 8 ? 4 : 1;
    const double top = f.bit_depth > 8 ? 1023 : 255;
    double Y, Cb, Cr;
    if (f.colour.is_full_range) {
        Y = plane_code(f, 0, x, y) / top, Cb = (cbcr[0] - (top + 1) / 2) / top, Cr = (cbcr[1] - (top + 1) / 2) / top;
    } else {
        Y = (plane_code(f, 0, x, y) - 16 * scale) / (219 * scale);
        Cb = (cbcr[0] - 128 * scale) / (224 * scale), Cr = (cbcr[1] - 128 * scale) / (224 * scale);
    }
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {clamp01(Y + 2 * (1 - kr) * Cr), clamp01(Y - 2 * kb * (1 - kb) / kg * Cb - 2 * kr * (1 - kr) / kg * Cr),
            clamp01(Y + 2 * (1 - kb) * Cb)};
}

class PipelineTest : public gpu::test::GpuTest {
protected:
    void SetUp() override { queue_ = GatedQueue(device().queue()); }

    VideoPipeline build(PixelSize source, PixelSize output, OutputMode output_mode = OutputMode::Sbs) {
        auto pipeline = VideoPipeline::build(device(), queue_, {.source = source, .output = output, .colour_size = source,
                                                                .depth_size = 64, .output_mode = output_mode});
        EXPECT_TRUE(pipeline) << (pipeline ? "" : pipeline.error().message);
        return std::move(*pipeline);
    }

    gpu::Texture output_texture(PixelSize size, gpu::Format format = gpu::Format::Rgba8Unorm) {
        return value(device().create_texture({.label = "test-output", .size = {size.width, size.height, 1}, .format = format,
                                              .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc}));
    }

    // Records one frame of `pipeline` into `target`, submits it and waits.
    void draw(VideoPipeline& pipeline, const gpu::Texture* target, gpu::GpuPassTimer* timer = nullptr) {
        auto encoder = value(device().create_command_encoder({.label = "test-frame"}));
        gpu::TextureView view;
        if (target) view = value(target->create_view());
        pipeline.process_frame(encoder, timer, target ? &view : nullptr);
        auto commands = encoder.finish();
        ASSERT_TRUE(commands) << commands.error().message;
        const gpu::SubmissionIndex index = queue_.submit(std::move(*commands));
        ASSERT_TRUE(device().queue().wait(index, std::chrono::seconds(30)));
    }

    // The texels of an 8-bit RGBA texture, row after row, 4 bytes each.
    std::vector<std::uint8_t> read_rgba8(const gpu::Texture& texture) {
        const auto size = texture.desc().size;
        auto staging = value(device().create_buffer(
            {.label = "test-readback", .size = std::uint64_t{size.width} * size.height * 4,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_texture_to_buffer({.texture = &texture}, staging, {.bytes_per_row = size.width * 4}, {size.width, size.height, 1});
        run(encoder);
        return read<std::uint8_t>(staging);
    }

    // The texels of an Rgba16Float texture as floats (red, green, blue, alpha).
    std::vector<float> read_rgba16f(const gpu::Texture& texture) {
        const auto size = texture.desc().size;
        auto staging = value(device().create_buffer(
            {.label = "test-readback", .size = std::uint64_t{size.width} * size.height * 8,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_texture_to_buffer({.texture = &texture}, staging, {.bytes_per_row = size.width * 8}, {size.width, size.height, 1});
        run(encoder);
        const auto halves = read<std::uint16_t>(staging);
        std::vector<float> out(halves.size());
        for (std::size_t i = 0; i < halves.size(); ++i) out[i] = half_to_float(halves[i]);
        return out;
    }

    GatedQueue queue_;
};

}  // namespace nuvra::video::pipeline::test
