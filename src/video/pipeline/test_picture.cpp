#include "video/pipeline/test_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nuvra::video::pipeline {
namespace {

struct Codes {
    std::uint8_t y, cb, cr;
};

// BT.709 limited-range codes of an encoded colour.
Codes codes_of(const std::array<float, 3>& rgb) {
    const float y = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
    auto code = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {code(16.0f + 219.0f * y), code(128.0f + 224.0f * (rgb[2] - y) / 1.8556f),
            code(128.0f + 224.0f * (rgb[0] - y) / 1.5748f)};
}

}  // namespace

std::shared_ptr<ffmpeg_util::DecodedFrame> make_test_picture(PixelSize eye) {
    eye.width = std::max(eye.width, 16u) & ~1u;
    eye.height = std::max(eye.height, 16u) & ~1u;
    const std::uint32_t width = 2 * eye.width, height = eye.height;
    const std::uint32_t bars_end = height * 2 / 3;
    const float radius = static_cast<float>(height - bars_end) * 0.35f;
    const float centre_y = (static_cast<float>(bars_end) + static_cast<float>(height)) / 2.0f;
    const float shift = static_cast<float>(eye.width) / 32.0f;  // each eye's disc towards the pair's middle
    auto colour_at = [&](std::uint32_t x, std::uint32_t y) -> const std::array<float, 3>& {
        const bool left = x < eye.width;
        const std::uint32_t ex = left ? x : x - eye.width;
        if (y < bars_end) return kTestBars[std::min<std::size_t>(ex * kTestBars.size() / eye.width, kTestBars.size() - 1)];
        const float centre_x = static_cast<float>(eye.width) / 2.0f + (left ? shift : -shift);
        const float dx = static_cast<float>(ex) + 0.5f - centre_x, dy = static_cast<float>(y) + 0.5f - centre_y;
        return dx * dx + dy * dy <= radius * radius ? kTestDisc : kTestGround;
    };

    auto frame = std::make_shared<ffmpeg_util::DecodedFrame>();
    frame->width = width;
    frame->height = height;
    frame->layout = ffmpeg_util::PlaneLayout::Planar;
    const std::uint32_t cw = frame->chroma_width(), ch = frame->chroma_height();
    std::vector<std::uint8_t> luma(std::size_t{width} * height), cb(std::size_t{cw} * ch), cr(cb.size());
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) luma[std::size_t{y} * width + x] = codes_of(colour_at(x, y)).y;
    for (std::uint32_t y = 0; y < ch; ++y)
        for (std::uint32_t x = 0; x < cw; ++x) {
            const Codes c = codes_of(colour_at(2 * x, 2 * y));
            cb[std::size_t{y} * cw + x] = c.cb;
            cr[std::size_t{y} * cw + x] = c.cr;
        }
    frame->planes[0] = {ffmpeg_util::PooledBuffer(std::move(luma), {}), width};
    frame->planes[1] = {ffmpeg_util::PooledBuffer(std::move(cb), {}), cw};
    frame->planes[2] = {ffmpeg_util::PooledBuffer(std::move(cr), {}), cw};
    frame->colour = ffmpeg_util::ColourDescription{};  // BT.709, limited range
    return frame;
}

}  // namespace nuvra::video::pipeline
