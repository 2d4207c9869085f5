// src/video/splat/ksplat/ksplat.h: the KSPLAT scene reader. A 4,096-byte header, 1,024-byte
// section headers and per-section splat records at one of three compression levels (32-bit
// floats, or halves with bucket-quantised positions). Harmonic coefficients are stepped over: the
// cloud never has a harmonics block. Any thread; keeps nothing between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::ksplat {

enum class KsplatErrorKind : std::uint8_t {
    TooSmall,                // "file is too small to be a .ksplat"
    UnsupportedVersion,      // "unsupported .ksplat version {}.{}"
    UnsupportedCompression,  // "unsupported .ksplat compression mode {}"
    TooMany,                 // ".ksplat declares {} primitives, which exceeds the {} this reader accepts"
    SectionPastEnd,          // ".ksplat section {} runs past the end of the file"
    SectionOverfull,         // ".ksplat section {} declares {} primitives in room for {}"
    CountMismatch,           // ".ksplat produced {} primitives where the header declared {}"
};
using KsplatError = SplatReadError<KsplatErrorKind>;

inline constexpr std::uint32_t kMaxSections = 4096;

std::expected<SplatCloud, KsplatError> read_ksplat(std::span<const std::uint8_t> file);

}  // namespace nuvra::video::splat::ksplat
