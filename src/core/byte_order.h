// Little- and big-endian integers read from byte buffers, for the readers of binary file formats.
// The caller checks that the bytes lie inside the buffer. Header-only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvra::bytes {

// The `width` bytes at `at` as an unsigned number (width 0 to 8).
constexpr std::uint64_t load_le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | b[at + i];
    return value;
}
constexpr std::uint64_t load_be(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | b[at + i];
    return value;
}

constexpr std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(load_le(b, at, 2));
}
constexpr std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(load_le(b, at, 4));
}
constexpr std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) { return load_le(b, at, 8); }

constexpr std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(load_be(b, at, 2));
}
constexpr std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(load_be(b, at, 4));
}
constexpr std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) { return load_be(b, at, 8); }

}  // namespace nuvra::bytes
