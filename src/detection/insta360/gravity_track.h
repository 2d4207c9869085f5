// Which way gravity pointed in an Insta360 camera's frame, every 10 ms of a recording: the
// accelerometer and gyroscope samples of the file's trailer fused by a complementary filter run
// forwards and backwards. Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::detection::insta360 {

// How the motion samples are stored (from the camera description).
struct MotionFormat {
    bool compact = false;               // 20-byte samples of 16-bit values, else 56-byte full samples
    std::uint64_t start_timestamp = 0;  // samples' clock units at the recording's start
    float accel_scale = 16.0f;          // compact full scale, in g
    std::optional<float> gyro_scale;    // compact full scale, in degrees per second
};

// One decoded motion sample.
struct MotionSample {
    std::uint64_t timestamp = 0;   // samples' clock units
    std::array<float, 3> accel{};  // g
    std::array<float, 3> gyro{};   // radians per second (0 for compact samples without a gyro scale)
};

// Sample size of the format: 20 or 56 bytes.
std::size_t motion_sample_bytes(const MotionFormat& format);

// Every whole sample of `record`, scaled to g and radians per second.
std::vector<MotionSample> decode_motion_samples(std::span<const std::uint8_t> record, const MotionFormat& format);

struct GravityTrack {
    std::vector<std::array<float, 3>> vectors;  // unit vectors the way gravity pulls, one per 10 ms slot
    double start = 0;  // seconds of slot 0 on the samples' clock, counted from start_timestamp
};

// The track of a motion record; nothing when the record, its clock or a slot cannot be read.
// Logs one warning when the timestamps span more time than the samples can cover.
std::optional<GravityTrack> insta360_gravity_track(std::span<const std::uint8_t> record, const MotionFormat& format);

// The gravity direction at `time_s` on the track's clock, interpolated between slots and clamped
// to the ends. Nothing only for an empty track.
std::optional<std::array<float, 3>> gravity_at_time(const GravityTrack& track, double time_s);

}  // namespace nuvra::detection::insta360
