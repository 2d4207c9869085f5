// A side-by-side NV12 picture through the whole frame driver into every output packing, read back
// and compared with the same packing computed on the CPU from the picture's codes.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "core/float16.h"
#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::video::pipeline::test {
namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 36;  // two 32 x 36 eyes side by side
constexpr std::uint32_t kEye = kWidth / 2;

std::uint8_t luma_code(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(16 + (x * 37 + y * 23) % 200); }
std::pair<std::uint8_t, std::uint8_t> chroma_code(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(64 + (x * 29 + y * 13) % 128), static_cast<std::uint8_t>(64 + (x * 17 + y * 31) % 128)};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The picture's colour at a pixel as the pipeline must show it on an 8-bit surface: BT.709
// limited-range codes to R'G'B', the chroma read between its samples (bilinear, edges clamped).
Rgb picture(std::uint32_t x, std::uint32_t y) {
    auto chroma = [](double cx, double cy) {
        const double fx = std::clamp(cx, 0.0, kWidth / 2 - 1.0), fy = std::clamp(cy, 0.0, kHeight / 2 - 1.0);
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const int x1 = std::min(x0 + 1, static_cast<int>(kWidth / 2 - 1)), y1 = std::min(y0 + 1, static_cast<int>(kHeight / 2 - 1));
        const double ax = fx - x0, ay = fy - y0;
        std::array<double, 2> out{};
        for (int c = 0; c < 2; ++c) {
            auto at = [&](int px, int py) { return c == 0 ? chroma_code(px, py).first : chroma_code(px, py).second; };
            out[c] = (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
        }
        return out;
    };
    const auto [cb, cr] = chroma((x + 0.5) / 2 - 0.5, (y + 0.5) / 2 - 0.5);
    const double Y = (luma_code(x, y) - 16.0) / 219.0, Cb = (cb - 128.0) / 224.0, Cr = (cr - 128.0) / 224.0;
    return {clamp01(Y + 1.5748 * Cr), clamp01(Y - 0.187324 * Cb - 0.468124 * Cr), clamp01(Y + 1.8556 * Cb)};
}

// A colour as the eye textures hold it: linear light in half floats, encoded again for output.
Rgb stored(const Rgb& c) {
    auto round_trip = [](double v) {
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        const double held = half_to_float(float_to_half(static_cast<float>(linear)));
        return held <= 0.0031308 ? 12.92 * held : 1.055 * std::pow(held, 1 / 2.4) - 0.055;
    };
    return {round_trip(c.r), round_trip(c.g), round_trip(c.b)};
}

Rgb eye(int e, std::uint32_t x, std::uint32_t y) { return stored(picture(x + kEye * e, y)); }

// Anaglyph matrices of the presets (rows: output red, green, blue by input red, green, blue).
using Matrix = std::array<std::array<double, 3>, 3>;
struct Anaglyph {
    settings::AnaglyphPreset preset;
    Matrix left, right;
};
constexpr double Yr = 0.2126, Yg = 0.7152, Yb = 0.0722;
const Anaglyph kAnaglyphs[] = {
    {settings::AnaglyphPreset::RedCyanTrue, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::RedCyanGray, {{{Yr, Yg, Yb}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {Yr, Yg, Yb}, {Yr, Yg, Yb}}}},
    {settings::AnaglyphPreset::RedCyanHalf, {{{Yr, Yg, Yb}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::RedCyanDubois,
     {{{0.4561, 0.500484, 0.176381}, {-0.0400822, -0.0378246, -0.0157589}, {-0.0152161, -0.0205971, -0.00546856}}},
     {{{-0.0434706, -0.0879388, -0.00155529}, {0.378476, 0.73364, -0.0184503}, {-0.0721527, -0.112961, 1.2264}}}},
    {settings::AnaglyphPreset::GreenMagentaTrue, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::GreenMagentaGray, {{{0, 0, 0}, {Yr, Yg, Yb}, {0, 0, 0}}}, {{{Yr, Yg, Yb}, {0, 0, 0}, {Yr, Yg, Yb}}}},
    {settings::AnaglyphPreset::GreenMagentaHalf, {{{0, 0, 0}, {Yr, Yg, Yb}, {0, 0, 0}}}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::GreenMagentaDubois,
     {{{-0.062, -0.158, -0.039}, {0.284, 0.668, 0.143}, {-0.015, -0.027, 0.021}}},
     {{{0.529, 0.705, 0.024}, {-0.016, -0.015, 0.065}, {0.009, 0.075, 0.937}}}},
    {settings::AnaglyphPreset::AmberBlueTrue, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::AmberBlueGray, {{{Yr, Yg, Yb}, {Yr, Yg, Yb}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 0, 0}, {Yr, Yg, Yb}}}},
    {settings::AnaglyphPreset::AmberBlueHalf, {{{Yr, Yg, Yb}, {Yr, Yg, Yb}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
    {settings::AnaglyphPreset::AmberBlueDubois,
     {{{1.062, -0.205, 0.299}, {-0.026, 0.908, 0.068}, {-0.038, -0.173, 0.022}}},
     {{{-0.016, -0.123, -0.017}, {0.006, 0.062, 0.017}, {-0.094, -0.185, 0.991}}}},
    {settings::AnaglyphPreset::RedGreen, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}}},
    {settings::AnaglyphPreset::RedBlue, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
};

Rgb combine(const Matrix& ml, const Matrix& mr, const Rgb& l, const Rgb& r) {
    const double lv[3] = {l.r, l.g, l.b}, rv[3] = {r.r, r.g, r.b};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = 0;
        for (int j = 0; j < 3; ++j) out[i] += ml[i][j] * lv[j] + mr[i][j] * rv[j];
    }
    return {clamp01(out[0]), clamp01(out[1]), clamp01(out[2])};
}

// The optimised red-cyan rule, step by step as the export writes it.
Rgb optimised_red_cyan(const Rgb& l, const Rgb& r) {
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.1379; };
    auto g = [](double t) { return t > 0.2069 ? t * t * t : (t - 0.1379) * 0.1284; };
    const double yl = 0.2492 * l.r + 0.6419 * l.g + 0.1089 * l.b;
    const double X = (0.4243 * r.r + 0.3105 * r.g + 0.1657 * r.b) / 0.9005;
    const double Y = 0.2492 * r.r + 0.6419 * r.g + 0.1089 * r.b;
    const double Z = (0.0265 * r.r + 0.1225 * r.g + 0.8614 * r.b) / 1.0104;
    double L = 116 * f(Y) - 16;
    const double a = 500 * (f(X) - f(Y)), b = 200 * (f(Y) - f(Z));
    double h = std::fmod(std::atan2(b, a) * 180 / M_PI, 360.0);
    if (h < 0) h += 360;
    const double C = std::hypot(a, b);
    const double d1 = std::abs(h - 41.6), d2 = std::abs(h - 221.6);
    const double c2 = d1 <= 15 ? C * d1 / 15 : d2 <= 15 ? C * d2 / 15 : C;
    double a2, b2;
    if (h >= 41.6 && h <= 221.6) {
        const double v = std::hypot(172.0, 125.0);
        const double p = std::min(c2 * c2 / (2 * v), c2), q = std::sqrt(std::max(c2 * c2 - p * p, 0.0));
        a2 = (125 * p - 172 * q) / v;
        b2 = (172 * p + 125 * q) / v;
    } else {
        a2 = c2 / 1.2365134;
        b2 = -0.7273 * c2 / 1.2365134;
    }
    if (d1 < 15) {
        const double k = C > 50 ? 0.4 : C >= 40 ? (C - 40) * 0.4 / 10 : 0;
        L *= 1 - (15 - d1) * k / 15;
    }
    const double fy = (L + 16) / 116, x = g(fy + a2 / 500), y = g(fy), z = g(fy - b2 / 200);
    const double green = clamp01(0.6380073 * 0.7763 * z + 5.604772 * 0.4041 * y - 7.285485 * 0.2416 * x);
    const double blue = clamp01(2.050285 * 0.7763 * z + 0.4685036 * 0.4041 * y - 3.232444 * 0.2416 * x);
    const double yL = g((116 * f(yl) - 16 + 16) / 116);
    return {std::min(std::max(0.1012 * yL - 0.0118 * green - 0.0018 * blue, 0.0) / 0.0876, 1.0), green, blue};
}

class PackingTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        pipeline_ = std::make_unique<VideoPipeline>(build({kWidth, kHeight}, {kWidth, kHeight}));
        SourceDescription source{.kind = SourceDescription::Kind::Video, .frame = {kWidth, kHeight}};
        pipeline_->prepare_for_source(source, {kWidth, kHeight});
        pipeline_->set_view_mode(ViewMode::SbsFull);
        pipeline_->apply_depth_settings({});
        pipeline_->upload_picture(nv12_picture(kWidth, kHeight, luma_code, chroma_code));
    }

    // Draws the packing at `output` and compares every pixel with `expected` (0..1 per channel).
    void expect_output(OutputMode output_mode, PixelSize output, const std::function<Rgb(std::uint32_t, std::uint32_t)>& expected,
                       int tolerance, const std::string& what) {
        pipeline_->set_output_mode(output_mode);
        pipeline_->resize_output(output);
        const gpu::Texture target = output_texture(output);
        draw(*pipeline_, &target);
        const auto texels = read_rgba8(target);
        int worst = 0;
        std::uint32_t worst_x = 0, worst_y = 0;
        std::string detail;
        for (std::uint32_t y = 0; y < output.height; ++y)
            for (std::uint32_t x = 0; x < output.width; ++x) {
                const Rgb want = expected(x, y);
                const double channels[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; ++c) {
                    const int got = texels[4 * (y * output.width + x) + c];
                    const int diff = std::abs(got - static_cast<int>(std::lround(channels[c] * 255)));
                    if (diff > worst) {
                        worst = diff, worst_x = x, worst_y = y;
                        detail = "channel " + std::to_string(c) + " got " + std::to_string(got) + " want " +
                                 std::to_string(channels[c] * 255);
                    }
                }
            }
        EXPECT_LE(worst, tolerance) << what << ": worst at (" << worst_x << ", " << worst_y << "), " << detail;
    }

    std::unique_ptr<VideoPipeline> pipeline_;
};

TEST_F(PackingTest, SideBySideAndTopBottomPlaceEachEyeWhole) {
    expect_output(OutputMode::SbsFull, {kWidth, kHeight}, [](auto x, auto y) { return picture(x, y); }, 2, "sbs");
    expect_output(OutputMode::TbFull, {kEye, 2 * kHeight}, [](auto x, auto y) { return eye(y < kHeight ? 0 : 1, x, y % kHeight); }, 2,
                  "tb");
}

TEST_F(PackingTest, InterleavedAndMonoShowTheirEyes) {
    expect_output(OutputMode::Interleaved, {kEye, kHeight}, [](auto x, auto y) { return eye(static_cast<int>(y % 2), x, y); }, 2,
                  "interleaved rows");
    pipeline_->set_output_options(settings::AnaglyphPreset::RedCyanOptimized, settings::InterleavedMode::Checkerboard);
    expect_output(OutputMode::Interleaved, {kEye, kHeight}, [](auto x, auto y) { return eye(static_cast<int>((x + y) % 2), x, y); }, 2,
                  "interleaved checkerboard");
    expect_output(OutputMode::MonoLeft, {kEye, kHeight}, [](auto x, auto y) { return eye(0, x, y); }, 2, "mono left");
    expect_output(OutputMode::MonoRight, {kEye, kHeight}, [](auto x, auto y) { return eye(1, x, y); }, 2, "mono right");
}

TEST_F(PackingTest, EveryAnaglyphPresetCombinesTheEyes) {
    for (const Anaglyph& a : kAnaglyphs) {
        pipeline_->set_output_options(a.preset, settings::InterleavedMode::Row);
        expect_output(OutputMode::Anaglyph, {kEye, kHeight},
                      [&](auto x, auto y) { return combine(a.left, a.right, eye(0, x, y), eye(1, x, y)); }, 2,
                      "anaglyph preset " + std::to_string(static_cast<int>(a.preset)));
    }
    // The optimised rule moves some colours by ten output levels for one level of input, so its
    // reference starts from the eyes exactly as the GPU holds them.
    pipeline_->set_output_options(settings::AnaglyphPreset::RedCyanOptimized, settings::InterleavedMode::Row);
    const std::array<std::vector<float>, 2> eyes{read_rgba16f(pipeline_->eye_texture(0)), read_rgba16f(pipeline_->eye_texture(1))};
    auto held = [&](int e, std::uint32_t x, std::uint32_t y) {
        const float* texel = &eyes[e][4 * (y * kEye + x)];
        auto encode = [](double v) {
            v = clamp01(v);
            return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        };
        return Rgb{encode(texel[0]), encode(texel[1]), encode(texel[2])};
    };
    expect_output(OutputMode::Anaglyph, {kEye, kHeight}, [&](auto x, auto y) { return optimised_red_cyan(held(0, x, y), held(1, x, y)); },
                  2, "anaglyph red-cyan optimised");
}

TEST_F(PackingTest, SwappedEyesExchangeTheHalves) {
    pipeline_->set_eye_flags({.swap_eyes = true});
    expect_output(OutputMode::SbsFull, {kWidth, kHeight}, [](auto x, auto y) { return eye(x < kEye ? 1 : 0, x % kEye, y); }, 2,
                  "swapped sbs");
}

// A narrow eye in a wide output eye keeps its shape: side by side at half width, the output eye
// is the whole 64 x 36 output, so each 32 x 36 eye fills the middle half of its (squeezed) half,
// sampled between two texels, with black beside it.
TEST_F(PackingTest, ANarrowPictureIsPillarboxedInsideTheOutputEye) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto encode = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    expect_output(OutputMode::Sbs, {kWidth, kHeight},
                  [&](std::uint32_t x, std::uint32_t y) {
                      const int e = x < kEye ? 0 : 1;
                      const std::uint32_t local = x % kEye;
                      if (local < kEye / 4 || local >= 3 * kEye / 4) return Rgb{0, 0, 0};
                      const Rgb a = eye(e, 2 * (local - kEye / 4), y), b = eye(e, 2 * (local - kEye / 4) + 1, y);
                      return Rgb{encode((linear(a.r) + linear(b.r)) / 2), encode((linear(a.g) + linear(b.g)) / 2),
                                 encode((linear(a.b) + linear(b.b)) / 2)};
                  },
                  3, "pillarboxed sbs");
}

}  // namespace
}  // namespace nuvra::video::pipeline::test
