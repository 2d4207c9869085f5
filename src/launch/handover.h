// The hand-over payload: how a second start passes its launch request to the running instance.
// The payload is the request's argument form joined with U+0000 and written as UTF-16LE code
// units, tagged with "Nuvr". Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "launch/launch.h"

namespace nuvra::launch {

// The tag's four bytes, most significant first, are 'N' 'u' 'v' 'r'; it travels in a 64-bit
// field whose upper half is zero.
inline constexpr std::uint64_t kHandoverTag = 0x4E757672u;

// The payload bytes of a non-empty request; an empty request has no payload (empty vector). A
// byte of a path that is not part of valid UTF-8 is written as the lone surrogate U+DC80..U+DCFF.
std::vector<std::uint8_t> encode_handover(const LaunchRequest& request);

// Reads a received payload. Nothing when the tag differs or fewer than two bytes arrived; an odd
// last byte is ignored, a lone U+DC80..U+DCFF becomes the byte 0x80..0xFF again, any other
// unpaired surrogate becomes U+FFFD, and empty pieces between two separators are kept as empty
// paths.
std::optional<LaunchRequest> decode_handover(std::uint64_t tag, std::span<const std::uint8_t> data);

}  // namespace nuvra::launch
