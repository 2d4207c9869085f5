// src/video/splat/spz/spz.h: the SPZ scene reader. Reads both containers (the whole file one gzip
// stream, versions 1 to 3; an uncompressed header with one Zstandard stream per attribute,
// version 4) and expands the quantised attributes into a SplatCloud with its harmonics. Any
// thread; keeps nothing between calls. Log target nuvra::video::splat::spz.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::spz {

enum class SpzErrorKind : std::uint8_t {
    NotSpz,                 // "not an .spz file"
    UnsupportedVersion,     // "unsupported .spz version {}"
    TooManyPoints,          // ".spz declares {} points, which exceeds the {} this reader accepts"
    ShortBlock,             // ".spz {} block is short: {} of {} bytes"
    DecompressionFailed,    // "decompress {}: {}"
    PayloadAboveCeiling,    // ".spz declares a {}-byte payload, above the {}-byte ceiling"
};
using SpzError = SplatReadError<SpzErrorKind>;

// Output of one decompression is never read past this many bytes.
inline constexpr std::uint64_t kPayloadCeiling = 8'589'934'592;

// The attribute sections of a decoded payload, in file order.
enum class SpzSectionId : std::uint8_t { Positions, Alphas, Colors, Scales, Rotations, Harmonics };
inline constexpr std::array<const char*, 6> kSectionNames{"positions", "alphas", "colors", "scales", "rotations", "harmonics"};

// The six sections, each a piece of a buffer the caller owns.
struct SpzSections {
    std::array<std::span<const std::uint8_t>, 6> sections;
};
// The bytes of one section; the reader has measured every section before asking.
inline std::span<const std::uint8_t> spz_section(const SpzSections& table, SpzSectionId id) {
    return table.sections[static_cast<std::size_t>(id)];
}

// The cloud of a whole ".spz" file (or a glTF buffer in that format).
std::expected<SplatCloud, SpzError> read_spz(std::span<const std::uint8_t> file);

// A smallest-three packed rotation word as (w, x, y, z), not yet normalised.
std::array<float, 4> unpack_smallest_three(std::uint32_t word);

}  // namespace nuvra::video::splat::spz
