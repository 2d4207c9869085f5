// src/video/splat/spx/spx.h: the SPX scene reader. A 128-byte header and a run of blocks, each
// possibly gzip- or xz-compressed, holding splats as byte planes (raw or packed in WebP pictures)
// or harmonic data (per splat or a shared palette). Any thread; keeps nothing between calls.
// Log target nuvra::video::splat::spx.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::spx {

enum class SpxErrorKind : std::uint8_t {
    NotSpx,               // "not an .spx file"
    UnsupportedVersion,   // "unsupported .spx version {}"
    TooMany,              // ".spx declares {} primitives, which exceeds the {} this reader accepts"
    UnknownFormat,        // ".spx block format {} is not one this reader decodes"
    DecompressionFailed,  // "decompress .spx block: {}"
    BlockTooShort,        // ".spx block is shorter than its {} primitives need"
    WebpUndecodable,      // ".spx WebP plane could not be decoded: {}"
    WebpTooLarge,         // ".spx block holds WebP images of more than the {} bytes this reader accepts"
};
using SpxError = SplatReadError<SpxErrorKind>;

std::expected<SplatCloud, SpxError> read_spx(std::span<const std::uint8_t> file);

}  // namespace nuvra::video::splat::spx
