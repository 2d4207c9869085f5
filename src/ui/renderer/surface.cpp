#include "ui/renderer/surface.h"

#include <cmath>
#include <cstring>

namespace nuvra::ui {
namespace {

struct Region {
    Corners left, right;
    bool is_whole = false;
};

Region regions_of(std::uint32_t packing, bool is_packed) {
    constexpr Corners whole{0, 0, 1, 1};
    if (!is_packed) return {whole, whole, true};
    switch (packing) {
    case 0:
    case 6: return {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}, false};
    case 1:
    case 8: return {{0, 0, 1, 0.5f}, {0, 0.5f, 1, 1}, false};
    case 7: return {{0, 0, 1, 24.0f / 49}, {0, 1 - 24.0f / 49, 1, 1}, false};
    default: return {whole, whole, true};
    }
}

BackdropTransform transform_of(const Corners& region, std::uint8_t mirror, bool is_whole) {
    BackdropTransform t{.scale_x = region.x1 - region.x0,
                        .scale_y = region.y1 - region.y0,
                        .offset_x = region.x0,
                        .offset_y = region.y0,
                        .region = region};
    if (is_whole) return t;
    if (mirror == 1) {
        t.offset_x = region.x1;
        t.scale_x = -t.scale_x;
    } else if (mirror == 2) {
        t.offset_y = region.y1;
        t.scale_y = -t.scale_y;
    }
    return t;
}

template <std::size_t N>
std::array<std::byte, N * 4> to_bytes(const std::array<float, N>& values) {
    std::array<std::byte, N * 4> bytes{};
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

}  // namespace

float hdr_white_scale(const SurfaceDescription& surface) {
    if (surface.luminance != LuminanceKind::SceneReferred) return 1.0f;
    const float scale = surface.sdr_white_nits / 80.0f;
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

bool surface_carries_light(const SurfaceDescription& surface) {
    return surface.colour_space == SurfaceColourSpace::ExtendedLinearSrgb;
}

std::array<BackdropTransform, 2> backdrop_transforms(std::uint32_t packing, bool is_packed, std::uint8_t left_mirror,
                                                     std::uint8_t right_mirror) {
    const Region r = regions_of(packing, is_packed);
    return {transform_of(r.left, left_mirror, r.is_whole), transform_of(r.right, right_mirror, r.is_whole)};
}

std::array<std::byte, 64> primitive_uniform_bytes(const PrimitiveUniforms& u) {
    const BackdropTransform& b = u.backdrop;
    return to_bytes(std::array<float, 16>{u.width, u.height, u.eye_sign, u.eye_separation, b.scale_x, b.scale_y,
                                          b.offset_x, b.offset_y, b.region.x0, b.region.y0, b.region.x1, b.region.y1,
                                          u.backdrop_amount, u.ui_scale, u.hdr_white_scale, 0});
}

std::array<std::byte, 16> eye_uniform_bytes(float width, float height, float eye_sign, float eye_separation) {
    return to_bytes(std::array<float, 4>{width, height, eye_sign, eye_separation});
}

std::array<float, 2> stereo_picture_signs(float eye_separation) {
    return eye_separation < 0 ? std::array<float, 2>{-1, 1} : std::array<float, 2>{1, -1};
}

std::uint64_t grown_capacity(std::uint64_t capacity, std::uint64_t needed) {
    if (needed <= capacity) return capacity;
    std::uint64_t grown = capacity == 0 ? 1 : capacity;
    while (grown < needed) grown *= 2;
    return grown;
}

}  // namespace nuvra::ui
