// Gain-map metadata of a JPEG: ISO 21496-1 binary records in APP2 segments and the Adobe hdrgm
// XMP properties, read, defaulted and checked into one parameter record; and the search for the
// gain-map picture among the further pictures of a multi-picture JPEG. Pure functions; every
// read is bounded by the given bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/image/mpf/mpf.h"

namespace nuvra::input::image {

struct GainMapParams {
    enum class Kind : std::uint32_t { IsoAdobe = 0, Apple = 1 };
    Kind kind = Kind::IsoAdobe;
    // IsoAdobe: min R G B, max R G B, gamma R G B, SDR offset R G B, HDR offset R G B (min and max
    // are log2 gains). Apple: the headroom first.
    std::array<float, 15> values{};
};

// Accepts the 15 values when every gamma is above 0, -16 <= min <= max <= 16 and all are finite.
std::optional<std::array<float, 15>> validate_gain_map_params(const std::array<float, 15>& values);

// An ISO 21496-1 record (the APP2 payload after its identifier).
std::optional<std::array<float, 15>> read_iso_gain_map(std::span<const std::uint8_t> metadata);

// The hdrgm properties of an XMP packet, defaulted as the Adobe specification says; nothing
// without a Version, when the base rendition is the HDR one, or for values that do not check.
std::optional<std::array<float, 15>> read_xmp_gain_map(std::string_view packet);

// True when the JPEG declares a gain map: its XMP names the hdrgm namespace, or an APP2 segment
// carries an ISO 21496-1 record.
bool find_gain_map_xmp(std::span<const std::uint8_t> jpeg);

// The gain-map picture of a JPEG and its parameters: the first picture after the first in the
// multi-picture index whose ISO record, else XMP, gives valid parameters.
struct FoundGainMap {
    ByteRange picture;
    GainMapParams params;
};
std::optional<FoundGainMap> find_jpeg_gain_map(std::span<const std::uint8_t> jpeg);

}  // namespace nuvra::input::image
