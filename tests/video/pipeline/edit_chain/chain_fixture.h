// An edit chain on the CPU Vulkan device with a small side-by-side stereo frame made in memory,
// its outputs read back, and a processor reference of the develop tools' formulas (the terms the
// shader comments give) to compare them with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "color/white_balance.h"
#include "core/float16.h"
#include "editor/curve/curve.h"
#include "editor/stack/edit_params.h"
#include "gpu/gpu_fixture.h"
#include "video/pipeline/edit_chain/edit_chain.h"
#include "video/pipeline/edit_chain/params/brush_dabs.h"
#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain::test {

using gpu::test::value;
using editor::stack::EditEntry;
using editor::stack::EditOp;
using editor::stack::EditParams;

using Rgb = std::array<float, 3>;

// A picture of floats, red, green, blue per texel, rows from the top.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<Rgb> texels;
    Rgb at(std::uint32_t x, std::uint32_t y) const { return texels[std::size_t{y} * width + x]; }
    Rgb& at(std::uint32_t x, std::uint32_t y) { return texels[std::size_t{y} * width + x]; }
};

inline float half_round(float v) { return half_to_float(float_to_half(v)); }
inline Rgb half_round(Rgb c) { return {half_round(c[0]), half_round(c[1]), half_round(c[2])}; }

// A smooth, colourful side-by-side frame: each eye its own gradients (linear light).
inline Picture stereo_frame(std::uint32_t eye_width, std::uint32_t height) {
    Picture p{2 * eye_width, height, std::vector<Rgb>(std::size_t{2} * eye_width * height)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < 2 * eye_width; ++x) {
            const bool right = x >= eye_width;
            const float u = static_cast<float>(x % eye_width) / eye_width, v = static_cast<float>(y) / height;
            const Rgb c = right ? Rgb{0.12f + 0.75f * u, 0.2f + 0.6f * v, 0.45f + 0.3f * std::cos(2 * u + 3 * v)}
                                : Rgb{0.1f + 0.8f * u, 0.15f + 0.7f * v, 0.5f + 0.3f * std::sin(3 * u + 2 * v)};
            p.at(x, y) = half_round(c);
        }
    return p;
}

// ---- The processor reference -------------------------------------------------------------------

namespace reference {

constexpr Rgb kLuma{0.2126f, 0.7152f, 0.0722f};
inline float luma(Rgb c) { return kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]; }
inline float perceptual(float l) { return std::pow(std::max(l, 0.0f), 1 / 2.2f); }
inline float linear_of(float t) { return std::pow(std::max(t, 0.0f), 2.2f); }
inline Rgb scaled(Rgb c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }

inline Rgb bilinear(const Picture& p, float u, float v) {
    const float fx = u * p.width - 0.5f, fy = v * p.height - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    auto clampi = [](float f, std::uint32_t n) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, static_cast<float>(n - 1))); };
    const std::uint32_t x0 = clampi(x0f, p.width), x1 = clampi(x0f + 1, p.width), y0 = clampi(y0f, p.height), y1 = clampi(y0f + 1, p.height);
    Rgb out{};
    for (int c = 0; c < 3; ++c)
        out[c] = (p.at(x0, y0)[c] * (1 - ax) + p.at(x1, y0)[c] * ax) * (1 - ay) + (p.at(x0, y1)[c] * (1 - ax) + p.at(x1, y1)[c] * ax) * ay;
    return out;
}

inline float corrected_aspect(const EditParams& p, float aspect) {
    return std::max(aspect * std::max(p.geometry.crop[2], 1e-6f) / std::max(p.geometry.crop[3], 1e-6f), 1e-4f);
}

// One view cut out of the side-by-side frame through its eye transform (stored as half floats).
inline Picture extract(const Picture& frame, const EditParams& p, std::size_t view, std::uint32_t width, std::uint32_t height,
                       float aspect) {
    const EyeTransform t = brush_view_transform(p, view == 0, corrected_aspect(p, aspect)).transform;
    Picture out{width, height, std::vector<Rgb>(std::size_t{width} * height)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Point2 src = warp_point(t, {(x + 0.5f) / width, (y + 0.5f) / height});
            if (src[0] < 0 || src[0] > 1 || src[1] < 0 || src[1] > 1) continue;
            out.at(x, y) = half_round(bilinear(frame, (view == 0 ? 0.0f : 0.5f) + 0.5f * src[0], src[1]));
        }
    return out;
}

// The denoise pass: luminance weighted by its difference over 5 x 5, colour difference averaged.
inline Picture denoise(const Picture& in, float luma_amount, float chroma_amount) {
    Picture out = in;
    const float a = std::clamp(luma_amount, 0.0f, 1.0f), b = std::clamp(chroma_amount, 0.0f, 1.0f);
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) {
            const Rgb centre = in.at(x, y);
            const float y0 = luma(centre);
            float weighted = 0, weights = 0;
            Rgb chroma{};
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const auto sx = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(x) + dx, 0, static_cast<int>(in.width) - 1));
                    const auto sy = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(y) + dy, 0, static_cast<int>(in.height) - 1));
                    const Rgb c = in.at(sx, sy);
                    const float l = luma(c), k = (l - y0) / 0.1f, w = std::exp(-k * k);
                    weighted += w * l, weights += w;
                    for (int i = 0; i < 3; ++i) chroma[i] += c[i] - l;
                }
            const float l = y0 + (weighted / weights - y0) * a;
            Rgb c;
            for (int i = 0; i < 3; ++i) c[i] = l + ((centre[i] - y0) + (chroma[i] / 25 - (centre[i] - y0)) * b);
            out.at(x, y) = half_round(c);
        }
    return out;
}

inline float tone_value(float t, float sh, float hi, float co, float wh, float bl) {
    const float s = std::clamp(t, 0.0f, 1.0f);
    const float t1 = t + 0.2f * (sh * 6.75f * s * (1 - s) * (1 - s) + hi * 6.75f * s * s * (1 - s));
    const float s1 = std::clamp(t1, 0.0f, 1.0f);
    const float t2 = t1 + 0.15f * (wh * s1 * s1 * s1 + bl * (1 - s1) * (1 - s1) * (1 - s1));
    return std::max(0.5f + (t2 - 0.5f) * (1 + 0.5f * co), 0.0f);
}

inline Rgb apply_tone(Rgb c, float sh, float hi, float co, float wh, float bl) {
    const float l = luma(c);
    if (l <= 1e-6f) return c;
    return scaled(c, linear_of(tone_value(perceptual(l), sh, hi, co, wh, bl)) / l);
}

inline Rgb matrix_times(const color::Mat3& m, double scale, Rgb c) {
    Rgb out{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out[r] += static_cast<float>(scale * m[r][k]) * c[k];
    return out;
}

inline Rgb apply_curve(Rgb c, const editor::stack::CurveParams& curve) {
    const float l = luma(c);
    if (l <= 1e-6f) return c;
    const float t = perceptual(l);
    const float u = std::clamp(t, 0.0f, 1.0f) * 255;
    const int i = std::min(static_cast<int>(std::floor(u)), 254);
    auto lut = [&](int k) { return half_round(editor::curve::build_tone_curve(curve, k / 255.0f)); };
    float mapped = lut(i) + (lut(i + 1) - lut(i)) * (u - i);
    if (t > 1) mapped = t + lut(255) - 1;
    return scaled(c, linear_of(mapped) / l);
}

inline Rgb apply_saturation(Rgb c, float k) {
    const float l = luma(c);
    return {l + (c[0] - l) * std::max(k, 0.0f), l + (c[1] - l) * std::max(k, 0.0f), l + (c[2] - l) * std::max(k, 0.0f)};
}

// The global develop of one pixel for the tools these tests use (no detail, HSL, grade, vignette,
// grain, relight, window); `weights` are the local slots' mask values at the pixel.
inline Rgb develop(Rgb c, const EditParams& p, std::span<const float> weights = {}) {
    c = matrix_times(color::white_balance_matrix(p.color.temperature, p.color.tint), std::exp2(static_cast<double>(p.light.exposure)), c);
    const auto& l = p.light;
    const bool tone = l.exposure != 0 || l.contrast != 0 || l.highlights != 0 || l.shadows != 0 || l.whites != 0 || l.blacks != 0 ||
                      p.color.temperature != 0 || p.color.tint != 0;
    if (tone) c = apply_tone(c, l.shadows, l.highlights, l.contrast, l.whites, l.blacks);
    const auto& cv = p.curve;
    const bool colour = p.color.vibrance != 0 || p.color.saturation != 0 || cv.shadows != 0 || cv.darks != 0 || cv.lights != 0 ||
                        cv.highlights != 0;
    if (colour) {
        c = apply_curve(c, cv);
        if (p.color.vibrance != 0 || p.color.saturation != 0) {
            const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
            const float s = mx > 0 ? (mx - mn) / mx : 0;
            c = apply_saturation(c, 1 + p.color.saturation + p.color.vibrance * (1 - s));
        }
    }
    for (std::size_t k = 0; k < weights.size(); ++k) {
        if (!(weights[k] > 0)) continue;
        const auto& a = p.local[k];
        const float amount = std::max(a.amount, 0.0f);
        Rgb r = matrix_times(color::white_balance_matrix(a.temperature * amount, a.tint * amount),
                             std::exp2(static_cast<double>(a.exposure) * amount), c);
        r = apply_saturation(r, 1 + a.saturation * amount);
        c = mix(c, r, weights[k]);
    }
    return {std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)};
}

// A brush layer at width x height: the dabs blended in order (paint towards 1, erase towards 0),
// each dab's coverage its alpha inside hardness, falling off smoothly to the rim; stored as half.
inline std::vector<float> brush_layer(std::span<const BrushDab> dabs, std::uint32_t width, std::uint32_t height) {
    std::vector<float> layer(std::size_t{width} * height, 0.0f);
    auto smoothstep = [](float e0, float e1, float x) {
        const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    for (const BrushDab& d : dabs)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const float px = (x + 0.5f) / width, py = (y + 0.5f) / height;
                const float r = std::hypot((px - d.x) / d.rx, (py - d.y) / d.ry);
                if (r >= 1) continue;
                const float coverage = r <= d.hardness ? 1 : 1 - smoothstep(d.hardness, 1, r);
                const float a = d.alpha * coverage;
                float& v = layer[std::size_t{y} * width + x];
                v = half_round((d.erase ? 0.0f : 1.0f) * a + v * (1 - a));
            }
    return layer;
}

}  // namespace reference

// ---- The fixture -----------------------------------------------------------------------------------

class ChainTest : public gpu::test::GpuTest {
protected:
    static constexpr std::uint32_t kEyeWidth = 48, kHeight = 32;

    void SetUp() override {
        queue_ = GatedQueue(device().queue());
        frame_ = stereo_frame(kEyeWidth, kHeight);
        source_ = upload(frame_, "test-frame");
        for (auto& out : outputs_) out = output_texture(kEyeWidth, kHeight);
        auto chain = build_edit_chain(device(), queue_);
        ASSERT_TRUE(chain) << (chain ? "" : chain.error().message);
        chain_.emplace(std::move(*chain));
    }

    gpu::Texture upload(const Picture& p, std::string_view label) {
        auto texture = value(device().create_texture({.label = label, .size = {p.width, p.height, 1}, .format = gpu::Format::Rgba16Float,
                                                      .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst}));
        std::vector<std::uint16_t> halves;
        for (const Rgb& c : p.texels) halves.insert(halves.end(), {float_to_half(c[0]), float_to_half(c[1]), float_to_half(c[2]), float_to_half(1)});
        queue_.write_texture({.texture = &texture}, std::as_bytes(std::span(halves)), {.bytes_per_row = p.width * 8}, {p.width, p.height, 1});
        return texture;
    }

    gpu::Texture output_texture(std::uint32_t width, std::uint32_t height) {
        return value(device().create_texture({.label = "test-edited-eye", .size = {width, height, 1}, .format = gpu::Format::Rgba16Float,
                                              .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled | gpu::TextureUsage::CopySrc}));
    }

    Picture read(const gpu::Texture& texture) {
        const auto size = texture.desc().size;
        auto staging = value(device().create_buffer({.label = "test-readback", .size = std::uint64_t{size.width} * size.height * 8,
                                                     .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_texture_to_buffer({.texture = &texture}, staging, {.bytes_per_row = size.width * 8}, {size.width, size.height, 1});
        submit(encoder);
        const auto halves = GpuTest::read<std::uint16_t>(staging);
        Picture p{size.width, size.height, std::vector<Rgb>(std::size_t{size.width} * size.height)};
        for (std::size_t i = 0; i < p.texels.size(); ++i)
            p.texels[i] = {half_to_float(halves[4 * i]), half_to_float(halves[4 * i + 1]), half_to_float(halves[4 * i + 2])};
        return p;
    }

    void submit(gpu::CommandEncoder& encoder) {
        auto commands = encoder.finish();
        ASSERT_TRUE(commands) << commands.error().message;
        const gpu::SubmissionIndex index = queue_.submit(std::move(*commands));
        ASSERT_TRUE(device().queue().wait(index, std::chrono::seconds(60)));
    }

    EditFrameInputs inputs(FrameTime time = {}) {
        EditFrameInputs in;
        in.view_count = 2;
        in.width = kEyeWidth, in.height = kHeight;
        in.source = &source_view();
        in.source_identity = 7;
        in.outputs = {&output_view(0), &output_view(1)};
        in.packing = settings::ViewMode::SbsFull;
        in.aspect = static_cast<float>(kEyeWidth) / kHeight;
        in.time = time;
        return in;
    }

    // One frame of the chain with `stack`; whether it rendered.
    bool run_frame(const std::vector<EditEntry>& stack, FrameTime time = {}, std::optional<EditFrameInputs> given = std::nullopt) {
        chain_->set_wanted(editor::stack::compile_edit_stack(stack));
        auto encoder = value(device().create_command_encoder({.label = "test-edit-frame"}));
        const EditFrameInputs in = given.value_or(inputs(time));
        auto rendered = edit_chain_run(*chain_, encoder, nullptr, in);
        EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().message);
        submit(encoder);
        return rendered && *rendered;
    }

    const gpu::TextureView& source_view() {
        if (!source_view_) source_view_ = value(source_.create_view());
        return source_view_;
    }
    const gpu::TextureView& output_view(std::size_t i) {
        if (!output_views_[i]) output_views_[i] = value(outputs_[i].create_view());
        return output_views_[i];
    }

    static float max_difference(const Picture& a, const Picture& b) {
        float worst = 0;
        for (std::size_t i = 0; i < a.texels.size(); ++i)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.texels[i][c] - b.texels[i][c]));
        return worst;
    }

    GatedQueue queue_;
    Picture frame_;
    gpu::Texture source_;
    gpu::TextureView source_view_;
    std::array<gpu::Texture, 2> outputs_;
    std::array<gpu::TextureView, 2> output_views_;
    std::optional<EditChainState> chain_;
};

}  // namespace nuvra::video::pipeline::edit_chain::test
