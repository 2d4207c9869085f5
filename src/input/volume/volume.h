// The in-memory medical volume every reader ends in: a grid of 16-bit samples standing for one
// linear value range, its place in patient space (DICOM patient axes, millimetres) and
// optionally several points in time, plus the shared builder that turns stored voxels of any
// type into one.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/volume/errors.h"

namespace nuvra::input::volume {

inline constexpr std::uint64_t kVolumeBudgetBytes = 1073741824;  // all points in time together
inline constexpr std::uint32_t kMaxVolumeAxis = 2048;

enum class VolumeModality : std::uint8_t { Ct = 0, Mr = 1, Other = 2 };

enum class SampleType : std::uint8_t { U8 = 0, I8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, U64 = 6, I64 = 7, F32 = 8, F64 = 9 };
std::uint32_t sample_size(SampleType type);

// Where the voxels of a file lie in its data block, in samples.
struct SampleLayout {
    std::uint64_t stride_x = 1;
    std::uint64_t stride_y = 0;
    std::uint64_t stride_z = 0;
    std::uint64_t time_points = 1;  // declared; 0 or 1 is a still volume
    std::uint64_t time_stride = 0;
    SampleType sample_type = SampleType::U16;
    bool byte_swap = false;
};

struct Volume {
    std::optional<std::pair<double, double>> default_window;  // (center, width) in value units
    std::vector<std::uint16_t> samples;                       // x fastest, then y, z, time
    std::array<double, 16> index_to_patient{};                // 4x4, column by column
    std::uint64_t time_points = 1;
    double time_step_s = 0;
    double value_min = 0;  // what sample 0 stands for
    double value_max = 1;  // what sample 65535 stands for; above value_min
    std::array<std::uint32_t, 3> dims{1, 1, 1};
    bool resampled = false;
    VolumeModality modality = VolumeModality::Other;
};

VolumeError too_large_error(std::uint64_t w, std::uint64_t h, std::uint64_t d);
// "the volume file is not a readable {format} volume: {reason}"; a format name that already ends
// in "volume" ("volume", "raw volume") is not followed by a second one.
VolumeError not_readable_error(std::string_view format, std::string_view reason);

// The grid check every reader makes before reading voxels: empty axes, axes over the limit and
// grids over the budget fail with TooLarge.
std::expected<void, VolumeError> check_grid(std::uint64_t w, std::uint64_t h, std::uint64_t d);

// Stored voxels of any type to a Volume: one value range over all kept points in time, samples
// quantised to u16. Keeps fewer points in time than declared when the data or the budget ends.
std::expected<Volume, VolumeError> volume_time_series(std::string_view format, std::array<std::uint32_t, 3> dims,
                                                      const SampleLayout& layout, std::span<const std::uint8_t> data,
                                                      double slope, double intercept,
                                                      const std::array<double, 16>& index_to_patient);

// The stored sample at linear index n (x fastest, then y, z, time) as f64.
double read_sample(const SampleLayout& layout, std::array<std::uint32_t, 3> dims, std::span<const std::uint8_t> data,
                   std::uint64_t n);

// Completes a 3x3 matrix of axis directions of which the first `given` rows are known.
std::array<std::array<double, 3>, 3> complete_axes(std::array<std::array<double, 3>, 3> axes, int given);

}  // namespace nuvra::input::volume
