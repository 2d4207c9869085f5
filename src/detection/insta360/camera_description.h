// The camera description record of an Insta360 trailer (Protocol Buffers wire format) and the
// TIFF tags of an Insta360 photo. Internal to detection's Insta360 reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "detection/insta360/insta360.h"

namespace nuvra::detection::insta360 {

// Identification texts and rigs of a description record.
Insta360Metadata decode_camera_description(std::span<const std::uint8_t> message);

// The motion format stated by a description record.
MotionFormat decode_motion_format(std::span<const std::uint8_t> message);

// The photo path: identification texts and the rig of a TIFF-structured file.
std::optional<Insta360Metadata> read_insta360_photo(MediaByteReader& reader);

}  // namespace nuvra::detection::insta360
