// Which reader opens a volume file, decided from its path (only raw volumes look for the JSON
// description beside them), and the grid a raw volume's file name can carry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

enum class VolumeFormat : std::uint8_t { Nifti = 0, Nrrd = 1, MetaImage = 2, RawVolume = 3 };

struct NameGrid {
    std::array<std::uint32_t, 3> dims{};
    SampleType sample_type = SampleType::U8;
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    bool big_endian = false;
};

// head_256x256x120_int16.raw gives a 256 x 256 x 120 grid of signed 16-bit samples.
std::optional<NameGrid> raw_grid_from_name(const std::filesystem::path& path);
std::optional<VolumeFormat> volume_format_of_path(const std::filesystem::path& path);
std::optional<SampleType> raw_sample_type(std::string_view name);

}  // namespace nuvra::input::volume
