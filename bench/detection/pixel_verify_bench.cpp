// Pixel verifications on a 3840 × 2160 picture: a side-by-side pair of textured views.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "detection/anaglyph_verify.h"
#include "detection/rgbd_pixel_verify.h"
#include "detection/stereo_pixel_verify.h"

namespace {

constexpr std::uint32_t width = 3840, height = 2160;

// Smooth random texture: a coarse random lattice, bilinearly interpolated, plus fine noise.
std::vector<float> texture(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr std::uint32_t cell = 24;
    const std::uint32_t lw = w / cell + 2, lh = h / cell + 2;
    std::vector<float> lattice(static_cast<std::size_t>(lw) * lh);
    for (float& v : lattice) v = unit(random);
    std::vector<float> out(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / cell, fy = static_cast<float>(y) / cell;
            const auto x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
            const float tx = fx - x0, ty = fy - y0;
            const auto l = [&](std::uint32_t i, std::uint32_t j) { return lattice[static_cast<std::size_t>(j) * lw + i]; };
            const float v = (l(x0, y0) * (1 - tx) + l(x0 + 1, y0) * tx) * (1 - ty) +
                            (l(x0, y0 + 1) * (1 - tx) + l(x0 + 1, y0 + 1) * tx) * ty;
            out[static_cast<std::size_t>(y) * w + x] = 0.8f * v + 0.2f * unit(random);
        }
    }
    return out;
}

// Left view, then the same view 12 pixels further right, packed side by side; the right view is
// tinted so that the anaglyph check sees colour.
const std::vector<std::uint8_t>& sbs_picture() {
    static const std::vector<std::uint8_t> bytes = [] {
        const std::uint32_t eye = width / 2;
        const std::vector<float> view = texture(eye, height, 7);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool right = x >= eye;
                const std::uint32_t sx = right ? std::max<std::int64_t>(static_cast<std::int64_t>(x - eye) - 12, 0) : x;
                const auto v = static_cast<std::uint8_t>(view[static_cast<std::size_t>(y) * eye + sx] * 255.0f);
                std::uint8_t* p = &out[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = v;
                p[1] = right ? static_cast<std::uint8_t>(v * 3 / 4) : v;
                p[2] = right ? static_cast<std::uint8_t>(v / 2) : v;
                p[3] = 255;
            }
        }
        return out;
    }();
    return bytes;
}

void BM_VerifyStereoPixelsBothSplits(benchmark::State& state) {
    const auto& bytes = sbs_picture();
    const auto source = nuvra::detection::PixelSource::rgba8(width, height, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(nuvra::detection::verify_stereo_pixels(source, true, true));
}
BENCHMARK(BM_VerifyStereoPixelsBothSplits)->Unit(benchmark::kMillisecond);

void BM_VerifyStereoPixelsLuma10(benchmark::State& state) {
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height * 2);
    const auto& rgba = sbs_picture();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(rgba[i * 4] * 4);
        luma[i * 2] = static_cast<std::uint8_t>(v & 0xFF);
        luma[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const auto source = nuvra::detection::PixelSource::luma_plane(nuvra::detection::SampleDepth::Bits10, width * 2,
                                                                  width, height, luma);
    for (auto _ : state) benchmark::DoNotOptimize(nuvra::detection::verify_stereo_pixels(source, true, false));
}
BENCHMARK(BM_VerifyStereoPixelsLuma10)->Unit(benchmark::kMillisecond);

void BM_VerifyAnaglyphPixels(benchmark::State& state) {
    const auto source = nuvra::detection::PixelSource::rgba8(width, height, sbs_picture());
    for (auto _ : state) benchmark::DoNotOptimize(nuvra::detection::verify_anaglyph_pixels(source));
}
BENCHMARK(BM_VerifyAnaglyphPixels)->Unit(benchmark::kMillisecond);

void BM_DetectColourPlusDepth(benchmark::State& state) {
    const auto& bytes = sbs_picture();
    for (auto _ : state) benchmark::DoNotOptimize(nuvra::detection::detect_colour_plus_depth(bytes, width, height));
}
BENCHMARK(BM_DetectColourPlusDepth)->Unit(benchmark::kMillisecond);

}  // namespace
