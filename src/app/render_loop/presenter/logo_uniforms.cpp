#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/render_loop/presenter/logo_uniforms.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr float kLogoCycleSeconds = 4.0f;
constexpr float kLogicalScale = 1.125f;

float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

class BlockWriter {
public:
    explicit BlockWriter(std::array<std::byte, kLogoUniformBytes>& bytes) : bytes_(bytes) {}
    void f32(float value) { put(&value); }
    void u32(std::uint32_t value) { put(&value); }

private:
    void put(const void* value) {
        std::memcpy(bytes_.data() + at_, value, 4);
        at_ += 4;
    }
    std::array<std::byte, kLogoUniformBytes>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

LogoUniforms logo_uniforms(const LogoPlacement& p) {
    float u = std::fmod(p.seconds, kLogoCycleSeconds);
    if (u < 0.0f) u += kLogoCycleSeconds;
    const float c = 0.9f * u - 0.4f;
    const float pulse = smooth(u) * (1.0f - smooth(u - 1.0f));
    LogoUniforms out;
    out.drawn = p.width != 0 && p.height != 0 && (p.opacity_1 > 0.0f || p.opacity_2 > 0.0f);
    const float s = p.scale, k = p.logical_width;
    BlockWriter w(out.bytes);
    w.f32(static_cast<float>(p.width));
    w.f32(static_cast<float>(p.height));
    w.f32(s * k / 2.0f);
    w.f32(s * (p.x + 100.0f * p.y));
    w.f32(s * (k - 320.0f * p.y) / 2.0f);
    w.f32(s * p.x);
    w.f32(320.0f * s * p.y);
    w.f32(200.0f * s * p.y);
    w.f32(0.18f * s * k * p.y);
    w.f32(-3.0f);
    w.f32(std::clamp(p.opacity_2, 0.0f, 1.0f));
    w.f32(std::clamp(p.opacity_1, 0.0f, 1.0f));
    w.f32(0.0f);
    w.f32(p.extra);
    w.f32(c);
    w.f32(pulse);
    w.f32(2.5f);
    w.u32(out.drawn ? 1u : 0u);
    // 8 zero bytes remain.
    return out;
}

LogoPlacement start_screen_logo(std::uint32_t width, std::uint32_t height, float zoom, float seconds) {
    const float z = std::isnormal(zoom) && zoom > 0.0f ? zoom : 1.0f;
    float logical_w = 1920.0f, logical_h = 1080.0f, pixel_scale = 1.0f;
    if (width != 0 && height != 0) {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        const float m = std::max(h / 1080.0f, z);
        const float lh = std::max(h / m, 480.0f);
        pixel_scale = kLogicalScale * h / lh;
        logical_w = w * lh / h / kLogicalScale;
        logical_h = lh / kLogicalScale;
    }
    const float f = 0.66f + 0.34f * std::clamp((logical_h - 600.0f) / 260.0f, 0.0f, 1.0f);
    const float a = (logical_h >= 600.0f ? 250.0f * f : 0.0f) + (logical_h >= 720.0f ? 71.0f : 0.0f);
    const float b = logical_w >= 532.0f && logical_h < 560.0f ? 100.0f : 200.0f;
    const float top = std::max((logical_h - (b + a + 36.0f + 9.0f)) / 2.0f, 24.0f);
    return {.x = top,
            .y = f,
            .opacity_1 = logical_h >= 600.0f ? 1.0f : 0.0f,
            .opacity_2 = 0.0f,
            .width = width,
            .height = height,
            .scale = pixel_scale,
            .logical_width = logical_w,
            .seconds = seconds,
            .extra = 0.0015f};
}

}  // namespace nuvra::app::render_loop::presenter
