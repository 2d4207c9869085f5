// src/video/splat/payload/payload.h: the compact form in which the renderer reads a scene (one
// 32-byte record per primitive, chunks::GpuSplat, and a block of half floats per primitive for the
// view-dependent colour), the bytes of the textures that hold it, and the memory estimate that
// decides whether a scene fits the graphics card. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "video/splat/chunks/chunks.h"
#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat {

// The device's answer for the allocation size of a two-dimensional 128-bit-texel texture of
// `width` × `height`, or none when it cannot say.
using TextureSizeQuery = std::function<std::optional<std::uint64_t>(std::uint32_t width, std::uint32_t height)>;

// What a scene is fitted to: the free video memory (none when unknown), the device's answer to
// texture sizes (empty without a device) and its largest two-dimensional texture dimension D.
struct SplatOpenLimits {
    std::optional<std::uint64_t> video_budget_bytes;
    TextureSizeQuery texture_size_query;
    std::uint32_t texture_side = 0;
};
// "texture limit {D}" with ", video memory unknown" or ", {} MB of video memory free".
std::string to_string(const SplatOpenLimits& limits);

// Primitives a record texture of side D can hold: D × min(D, 16,384) / 2, or 2,147,483,647 when
// that does not fit in 32 bits.
std::uint64_t splat_texture_capacity(std::uint32_t texture_side);
// Texels the whole record or harmonic texture may hold: D × min(D, 16,384).
std::uint64_t splat_texture_texels(std::uint32_t texture_side);

// Half floats per primitive of a harmonic block packed at `degree` (1 to 3): 16, 32 or 48.
constexpr std::size_t harmonic_halves_per_primitive(unsigned degree) {
    return (3u * (degree + 1) * (degree + 1) + 7) / 8 * 8;
}

// Fills every whole block of `out` (blocks of `stride` halves; slot first_slot onward) from the
// harmonic block of the primitive at that position of `order`: the first `packed_run` coefficients
// of the red, green and blue runs (each `run_length` long in the cloud), as halves; the rest of the
// block stays as it is (zero). A remainder shorter than a block is not written.
void pack_harmonic_blocks(std::size_t stride, const ShHarmonics& harmonics, std::span<const std::uint32_t> order,
                          std::size_t run_length, std::size_t packed_run, std::span<std::uint16_t> out,
                          std::size_t first_slot);

// Bytes a payload texture needs for `primitives` primitives of `texels_per_primitive` texels at
// `width` (at least 1): the device's answer when it gives one, else rows rounded up to a multiple
// of 128, times width, times 16 (saturating).
std::uint64_t texture_bytes(std::uint64_t primitives, std::uint64_t texels_per_primitive, std::uint32_t width,
                            const TextureSizeQuery& query);

// Video memory the renderer needs for a scene of `primitives` at harmonic degree `degree` (0 none),
// saturating; never decreases as the count grows.
std::uint64_t splat_memory_estimate(const SplatOpenLimits& limits, std::uint64_t primitives, unsigned degree);

}  // namespace nuvra::video::splat
