// Byte codecs for text-borne data: base64 with the standard RFC 4648 alphabet and "=" padding,
// and whole zlib streams (RFC 1950) compressed at a chosen level or inflated up to a cap.
// Pure functions over memory; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::codec {

// Padded to a multiple of four characters, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Canonical text only: a length that is a multiple of four, "=" only as the last one or two
// characters, zero bits left over in the last symbol, nothing outside the alphabet (white space
// included). The error (kind InvalidData) names the offending symbol and its offset.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// A zlib stream of `bytes` at `level` (0 to 9). Fails only when zlib does (out of memory).
Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int level);

struct InflateError {
    bool is_too_large = false;  // the output passed the cap; otherwise the stream is damaged
    std::string detail;         // zlib's reason for a damaged stream
};

// The content of one zlib stream (header and Adler-32 checked), at most `max_output` bytes;
// bytes after the stream's end are ignored. Output beyond the cap is never kept.
std::expected<std::vector<std::uint8_t>, InflateError> zlib_inflate(std::span<const std::uint8_t> stream,
                                                                    std::size_t max_output);

}  // namespace nuvra::codec
