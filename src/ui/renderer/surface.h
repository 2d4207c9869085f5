// Plain values the UI renderer is driven by: the output surface as the render loop describes it,
// the values derived from it, where each eye finds its part of the captured backdrop, the
// primitive uniform block and the growth rule of instance buffers. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gpu/types.h"
#include "ui/geometry.h"

namespace nuvra::ui {

enum class LuminanceKind : std::uint8_t { DisplayReferred = 0, SceneReferred = 1, ExtendedRange = 2 };

enum class SurfaceColourSpace : std::uint8_t {
    Auto = 0, Srgb = 1, ExtendedLinearSrgb = 2, DisplayP3 = 3, Pq = 4, Hlg = 5, ExtendedSrgb = 6, ExtendedDisplayP3 = 7,
};

struct SurfaceDescription {
    LuminanceKind luminance = LuminanceKind::DisplayReferred;
    float sdr_white_nits = 80;  // scene-referred surfaces
    SurfaceColourSpace colour_space = SurfaceColourSpace::Srgb;
    gpu::Format format = gpu::Format::Bgra8Unorm;
    bool operator==(const SurfaceDescription&) const = default;
};

// Scene-referred: SDR white / 80 when that is finite and above 0; else 1.
float hdr_white_scale(const SurfaceDescription& surface);
// Only extended linear sRGB carries light (values scaled to the display's white).
bool surface_carries_light(const SurfaceDescription& surface);

// Where one eye's normalised screen position lands in the captured backdrop frame.
struct BackdropTransform {
    float scale_x = 1, scale_y = 1;
    float offset_x = 0, offset_y = 0;
    Corners region{0, 0, 1, 1};  // the eye's part of the frame, unmirrored
    bool operator==(const BackdropTransform&) const = default;
};

// Packings: 0 and 6 side by side, 1 and 8 top and bottom, 2 and 3 the whole frame, 7 frame
// packed 1080p (24/49 of the height per eye); 4, 5 and unknown ones, or not packed, the whole
// frame for both eyes. A mirror code of 1 flips the eye horizontally within its region, 2
// vertically; the whole frame ignores mirroring.
std::array<BackdropTransform, 2> backdrop_transforms(std::uint32_t packing, bool is_packed, std::uint8_t left_mirror,
                                                     std::uint8_t right_mirror);

// The 64-byte primitive uniform block of one eye.
struct PrimitiveUniforms {
    float width = 1, height = 1;
    float eye_sign = 1;
    float eye_separation = 0;
    BackdropTransform backdrop;
    float backdrop_amount = 0;  // 0..1
    float ui_scale = 1;         // at least 0.1
    float hdr_white_scale = 1;
};
std::array<std::byte, 64> primitive_uniform_bytes(const PrimitiveUniforms& uniforms);

// The 16-byte eye block (width, height, eye sign, separation); the stereo-picture pair swaps the
// signs and takes the separation's magnitude when the separation is negative.
std::array<std::byte, 16> eye_uniform_bytes(float width, float height, float eye_sign, float eye_separation);
std::array<float, 2> stereo_picture_signs(float eye_separation);

// An instance buffer's capacity for `needed` records: doubled from max(capacity, 1) until it
// holds them; never smaller than it was.
std::uint64_t grown_capacity(std::uint64_t capacity, std::uint64_t needed);

}  // namespace nuvra::ui
