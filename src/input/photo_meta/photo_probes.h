// Small probes into photo files: where a JPEG keeps its multi-picture (MPF) and Exif segments and
// its XMP packet, whether it is a LIF stereo photo, and how XMP texts give attribute values and GPS
// coordinates. They only read the given bytes, allocate nothing and stop at the first image scan.
// Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nuvra::input::photo_meta {

// Offset of the APP2 marker whose segment carries the "MPF" identifier, if any before the scan.
std::optional<std::size_t> find_mpf_segment(std::span<const std::uint8_t> jpeg);

// Offset of the APP1 marker whose segment carries the "Exif" identifier, if any before the scan.
std::optional<std::size_t> find_jpeg_exif(std::span<const std::uint8_t> jpeg);

// The XMP packet: the payload of the first APP1 segment that starts with the XMP identifier for
// JPEG ("http://ns.adobe.com/xap/1.0/" and a NUL), from right after that identifier.
std::optional<std::string_view> find_jpeg_xmp(std::span<const std::uint8_t> jpeg);

// The namespace LIF writers put in the XMP packet of a Leia stereo photo.
inline constexpr std::string_view lif_xmp_namespace = "http://ns.leiainc.com/photos/1.0/image/";

// True when the JPEG's XMP packet names the LIF namespace.
bool is_lif_photo(std::span<const std::uint8_t> jpeg);

// The quoted value after the first occurrence of `name_with_equals` (e.g. "LImage:RightAlbedo="),
// as a slice of `xmp`. Nothing when that occurrence is not followed by a quotation mark or the
// value is not closed by the same mark (later occurrences are not tried).
std::optional<std::string_view> xmp_attribute_value(std::string_view xmp, std::string_view name_with_equals);

// An XMP GPS coordinate such as "40,26.767N" or "122W" in decimal degrees, negative for south and
// west: degrees, optional minutes and seconds separated by commas, then the hemisphere letter.
std::optional<double> parse_gps_coordinate(std::string_view text);

// Parameter `index` (0 to 4) of a gain map as a colour triple: one value per channel for three
// channels, the single channel's value three times for one.
template <class T>
std::array<T, 3> gain_map_channel_triple(const std::array<std::array<T, 5>, 3>& channels, std::size_t channel_count,
                                         std::size_t index) {
    if (channel_count == 3) return {channels[0][index], channels[1][index], channels[2][index]};
    return {channels[0][index], channels[0][index], channels[0][index]};
}

}  // namespace nuvra::input::photo_meta
