// A finished volume (from a file or a DICOM series) cut into what the volume drawing keeps: the
// samples of the point in time on show and, for a series of points in time, every point with a
// brick summary of its own, so that stepping through time needs no new summary. Plain values;
// made on the open worker, then owned by the drawing state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "input/volume/volume.h"

namespace nuvra::input::volume_source {

inline constexpr std::uint32_t kBrickSize = 8;

// The grid cut into bricks of 8 x 8 x 8 voxels (rounded up along each axis) and, per brick, the
// lowest and highest sample of that brick and of the bricks around it, so that a ray may skip a
// brick whose neighbourhood lies outside the shown value range.
struct BrickSummary {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;  // x fastest, then y, z
    std::array<std::uint32_t, 3> bricks{0, 0, 0};
};

// `samples` must hold exactly one sample per voxel of `dims`; anything else stops the program.
BrickSummary load_volume_samples(std::span<const std::uint16_t> samples, std::array<std::uint32_t, 3> dims);

struct VolumeSource {
    std::optional<std::pair<double, double>> default_window;
    std::vector<std::uint16_t> current_samples;  // the point in time on show
    BrickSummary current_bricks;
    std::optional<std::vector<std::uint16_t>> all_samples;  // a series only: every point in time, in order
    std::vector<BrickSummary> frame_bricks;                 // a series only: one per point in time
    std::uint64_t frame_voxels = 0;
    double time_step_s = 0;  // 0 for a still volume
    std::size_t current_time_point = 0;
    // What the drawing has uploaded to the GPU; none until it does.
    std::optional<std::size_t> uploaded_samples;
    std::optional<std::size_t> uploaded_bricks;
    std::array<double, 16> index_to_patient{};
    double value_min = 0;
    double value_max = 1;
    std::array<std::uint32_t, 3> dims{1, 1, 1};
    bool resampled = false;
    volume::VolumeModality modality = volume::VolumeModality::Other;
};

// Takes the volume over: a still volume's samples move without a copy; a series keeps its whole
// buffer and shows a copy of its first point in time (a rest shorter than one grid is ignored).
VolumeSource split_volume_into_chunks(volume::Volume volume);

}  // namespace nuvra::input::volume_source
