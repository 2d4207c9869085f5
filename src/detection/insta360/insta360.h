// Insta360 camera metadata: identification texts, lens calibration, motion samples and the
// resting gravity, from a video's trailer or a photo's TIFF/Exif tags. Pure over the bytes it
// reads; any thread may call it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "detection/insta360/gravity_track.h"
#include "detection/insta360/lens_profile.h"

namespace nuvra::detection::insta360 {

// Gravity while the camera rested: the averaged accelerometer direction of the steadiest window.
struct RestingGravity {
    std::array<float, 3> direction{};  // unit vector in accelerometer axes, the way gravity pulls
    float magnitude_error = 0;         // | |mean acceleration| − 1 g |
    std::uint32_t samples = 0;         // samples averaged
};

struct Insta360Metadata {
    std::optional<std::string> serial;
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    std::optional<FisheyeRig> rig;         // the calibration in force
    std::optional<FisheyeRig> second_rig;  // a second calibration the file also states
    std::optional<GravityTrack> gravity_track;
    std::optional<RestingGravity> resting_gravity;
};

// Random access to the bytes of a media file (a plain file, or a member of an archive or disc
// image opened by the caller).
class MediaByteReader {
public:
    virtual ~MediaByteReader() = default;
    virtual std::optional<std::uint64_t> size() = 0;
    // Fills `out` from `offset`; false when that many bytes cannot be read.
    virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Reads the metadata; nothing when the file has none or cannot be read. Logs a warning only for
// a trailer longer than its file and for a motion record of a wrong length.
std::optional<Insta360Metadata> parse_insta360_metadata(MediaByteReader& reader);

// The same for a plain file named by `locator` (files inside archives need a reader of their own).
std::optional<Insta360Metadata> parse_insta360_metadata(std::string_view locator);

// The steadiest window of up to 500 accelerometer samples; nothing for a record shorter than one
// sample or of a length that is not a whole number of samples (warned).
std::optional<RestingGravity> insta360_resting_gravity(std::span<const std::uint8_t> record, const MotionFormat& format);

}  // namespace nuvra::detection::insta360
