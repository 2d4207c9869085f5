// Whole-buffer decompression for the splat readers: gzip and raw Deflate (zlib), Zstandard and xz,
// each read from a byte span into a new buffer of at most `limit` bytes; output past the limit is
// not read and is not an error (the caller compares the size with its own ceiling). Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nuvra::video::splat::detail {


struct Decompressed {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty on success
    bool is_setup_failure = false;
    bool ok() const { return error.empty(); }
};

// The first gzip member of `input`.
Decompressed gunzip(std::span<const std::uint8_t> input, std::uint64_t limit);
// A raw Deflate stream without header.
Decompressed inflate_raw(std::span<const std::uint8_t> input, std::uint64_t limit);
// One or more Zstandard frames, read to the end of the input.
Decompressed unzstd(std::span<const std::uint8_t> input, std::uint64_t limit);
// An xz stream.
Decompressed unxz(std::span<const std::uint8_t> input, std::uint64_t limit);

}  // namespace nuvra::video::splat::detail
