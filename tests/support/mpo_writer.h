// A multi-picture JPEG (CIPA DC-007) written by the tests: the first JPEG with an MPF APP2
// segment right after its start-of-image marker, then the further pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace nuvra::test {

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v, bool be) {
    if (be) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool be) {
    if (be) out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

struct MpfPicture {
    std::vector<std::uint8_t> jpeg;
    std::uint32_t type_code = 0x020002;  // a disparity (stereo) view
};

// A multi-picture file: the first JPEG with an MPF APP2 segment right after its SOI, then the
// further pictures. `convergence` (degrees, a signed rational over 100) goes into the first
// picture's attribute IFD; `picture_count` may lie about the entries.
inline std::vector<std::uint8_t> make_mpo(const std::vector<std::uint8_t>& first, const std::vector<MpfPicture>& others,
                                   std::optional<int> convergence, bool big_endian = false,
                                   std::optional<std::uint32_t> picture_count = std::nullopt) {
    const std::uint32_t n = std::uint32_t(others.size() + 1);
    // TIFF part, offsets from its start (B).
    const std::uint32_t index_ifd = 8, index_entries = 3;
    const std::uint32_t entries_at = index_ifd + 2 + index_entries * 12 + 4;
    const std::uint32_t attribute_ifd = entries_at + 16 * n;
    const std::uint32_t rational_at = attribute_ifd + 2 + 12 + 4;
    const std::uint32_t tiff_size = rational_at + 8;
    const std::uint32_t segment_size = 2 + 2 + 4 + tiff_size;  // marker, length, "MPF\0", TIFF
    const std::uint32_t first_size = std::uint32_t(first.size()) + segment_size;
    std::vector<std::uint8_t> tiff;
    tiff.insert(tiff.end(), big_endian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    put16(tiff, 42, big_endian);
    put32(tiff, index_ifd, big_endian);
    put16(tiff, index_entries, big_endian);
    put16(tiff, 0xB000, big_endian); put16(tiff, 7, big_endian); put32(tiff, 4, big_endian);
    tiff.insert(tiff.end(), {'0', '1', '0', '0'});
    put16(tiff, 0xB001, big_endian); put16(tiff, 4, big_endian); put32(tiff, 1, big_endian); put32(tiff, picture_count.value_or(n), big_endian);
    put16(tiff, 0xB002, big_endian); put16(tiff, 7, big_endian); put32(tiff, 16 * n, big_endian); put32(tiff, entries_at, big_endian);
    put32(tiff, convergence ? attribute_ifd : 0, big_endian);
    // MP entries: the first picture from the file's start, the others after it.
    const std::uint32_t b = 2 + 8;  // B's position in the file: SOI, then marker, length, "MPF\0"
    put32(tiff, 0x030000, big_endian); put32(tiff, first_size, big_endian); put32(tiff, 0, big_endian); put32(tiff, 0, big_endian);
    std::uint32_t offset = first_size;
    for (const auto& other : others) {
        put32(tiff, other.type_code, big_endian); put32(tiff, std::uint32_t(other.jpeg.size()), big_endian);
        put32(tiff, offset - b, big_endian); put32(tiff, 0, big_endian);
        offset += std::uint32_t(other.jpeg.size());
    }
    put16(tiff, 1, big_endian);
    put16(tiff, 0xB204, big_endian); put16(tiff, 10, big_endian); put32(tiff, 1, big_endian); put32(tiff, rational_at, big_endian);
    put32(tiff, 0, big_endian);
    put32(tiff, std::uint32_t(convergence.value_or(0) * 100), big_endian); put32(tiff, 100, big_endian);
    EXPECT_EQ(tiff.size(), tiff_size);

    std::vector<std::uint8_t> file{0xFF, 0xD8, 0xFF, 0xE2};
    put16(file, std::uint16_t(segment_size - 2), true);
    file.insert(file.end(), {'M', 'P', 'F', 0});
    file.insert(file.end(), tiff.begin(), tiff.end());
    file.insert(file.end(), first.begin() + 2, first.end());
    for (const auto& other : others) file.insert(file.end(), other.jpeg.begin(), other.jpeg.end());
    EXPECT_EQ(file.size(), offset);
    return file;
}

}  // namespace nuvra::test
