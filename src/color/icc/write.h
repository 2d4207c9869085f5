// src/color/icc/write.h: lays out an ICC version 4 display profile (header, tag table, tag data)
// around ten tags that the caller has already encoded; identical tag data is stored once.
// Pure function, any thread. Numbers in the profile are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace nuvra::color::icc {

inline constexpr std::size_t kTagCount = 10;
inline constexpr std::size_t kTagDataStart = 252;  // header 128 + count 4 + table 120

struct IccTag {
    std::array<char, 4> signature{};  // such as {'r', 'X', 'Y', 'Z'}
    std::vector<std::uint8_t> data;   // an encoded ICC tag type, never empty
};

// The profile bytes: size, version 4.0, class "mntr", "RGB " data, "XYZ " connection space,
// "acsp", perceptual intent, D50 illuminant, then the table in input order and the data from
// byte 252. A tag whose bytes already stand at a 4-aligned place of the data area points there;
// otherwise the area is padded to 4 and the bytes appended. Error (InvalidInput) for empty data.
Result<std::vector<std::uint8_t>> write_icc_profile(std::span<const IccTag, kTagCount> tags);

}  // namespace nuvra::color::icc
