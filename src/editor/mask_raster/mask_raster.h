// A brush's seed: an 8-bit raster of mask values that comes from outside the strokes (an object
// selection, or a seed read back from a stored edit stack), identified by its content hash; its
// stored PNG form; and its turn or mirror with the picture. Values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace nuvra::editor::mask_raster {

struct MaskRaster {
    std::vector<std::uint8_t> texels;  // row by row from picture y = 0, each row from x = 0
    std::uint64_t hash = 0;            // FNV-1a 64 of width, height (little-endian u32) and texels
    std::uint32_t width = 0;           // at least 1
    std::uint32_t height = 0;          // at least 1

    bool operator==(const MaskRaster&) const = default;
};

// The raster of `texels`, which must hold width × height bytes with both sides at least 1; every
// caller guarantees that, and a violation ends the program ("a mask of {} x {} texels",
// "a mask's texels").
MaskRaster new_mask_raster(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> texels);

// Largest side a stored seed may have.
inline constexpr std::uint32_t kMostSeedSide = 1024;

// The PNG file of a raster: signature, IHDR (8-bit greyscale, no interlace), one IDAT holding the
// zlib stream (level 6) of the rows, each filtered with the one of Up, Sub, Average and Paeth whose
// bytes, taken as signed values, have the smallest sum of magnitudes; IEND.
Result<std::vector<std::uint8_t>> encode_seed_png(const MaskRaster& raster);

// The raster of a PNG file: any valid PNG with bit depth 8 and colour type greyscale (else "not an
// eight-bit grayscale PNG") whose sides both lie in 1..kMostSeedSide (else "{w} x {h} texels");
// a damaged file fails with the decoder's message.
Result<MaskRaster> decode_seed_png(std::span<const std::uint8_t> png);

// The raster turned or mirrored with the picture by the 2 × 2 matrix m = [[m0, m1], [m2, m3]]
// acting about the centre: width and height exchange when m0 is exactly 0 (a quarter turn); each
// source texel lands on the destination texel under its mapped centre (clamped to the raster),
// and destination texels that receive nothing stay 0.
MaskRaster transform_mask_raster(const MaskRaster& raster, const std::array<float, 4>& m);

}  // namespace nuvra::editor::mask_raster
