// MetaImage volumes: .mha with the voxels after the header, .mhd with a voxel file beside it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

// `bytes` is the whole header file. A separate voxel file must be a relative path that stays
// inside the header's folder and names a regular file.
std::expected<Volume, VolumeError> read_metaimage(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace nuvra::input::volume
