// The Blu-ray 3D planes file "3D-Plane-00.json" written beside the offset file by the
// picture-subtitle export. Pure function; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nuvra::subtitle::bluray3d {

// The 16-byte identifier shared with the offset file: "Nuvra-subtitle" and two zero bytes.
inline constexpr char kPlaneIdentifier[16] = {'N', 'u', 'v', 'r', 'a', '-', 's', 'u',
                                              'b', 't', 'i', 't', 'l', 'e', 0, 0};

// Writes the planes file text for one plane with the per-frame depth offsets as runs.
void format_planes_json(std::string& out, std::uint8_t frame_rate_code, std::span<const std::int8_t> offsets);

}  // namespace nuvra::subtitle::bluray3d
