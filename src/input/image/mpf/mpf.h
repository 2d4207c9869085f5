// The multi-picture (MPF) index of a JPEG: the further complete pictures a JPEG carries behind its
// end (the second view of a stereo camera, thumbnails, a gain map), listed by an APP2 segment of
// the first picture that holds a small TIFF structure. Pure functions over the file's bytes;
// every offset and count is checked against the bytes before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::input::image {

struct ByteRange {
    std::size_t offset = 0, size = 0;
    bool operator==(const ByteRange&) const = default;
};

struct MpfIndex {
    std::optional<std::size_t> second_view;   // first picture after the first that is no thumbnail
    std::vector<ByteRange> pictures;          // picture 0 is the whole file
    std::vector<std::uint32_t> type_codes;    // 24-bit MP type codes, one per picture
    std::optional<float> convergence_shift;   // of the second view, a fraction of the picture width
};

// The index, or nothing when the file has none or any part of it is damaged. The convergence
// angle of the first picture's attribute IFD becomes a shift with the given 35 mm focal length
// (36 when unknown).
std::optional<MpfIndex> read_mpf_index(std::span<const std::uint8_t> jpeg,
                                       std::optional<double> focal_length_35mm = std::nullopt);

// A TIFF RATIONAL (or SRATIONAL when `is_signed`) at `at`; nothing for a zero denominator or
// bytes that end early.
std::optional<double> read_tiff_rational(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian,
                                         bool is_signed);

// tan(angle / 2) x focal / 36 for a convergence angle in degrees, clamped to -0.2 ... 0.2;
// nothing when it is not finite.
std::optional<float> convergence_shift_of_angle(double degrees, std::optional<double> focal_length_35mm);

}  // namespace nuvra::input::image
