// Raw volumes: a file of bare voxel samples whose grid, sample type, spacing and byte order come
// from a JSON file beside it (scan.raw and scan.json) or from the file's own name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

// `bytes` is the whole raw file; the JSON description is read beside `path`.
std::expected<Volume, VolumeError> read_raw_volume(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace nuvra::input::volume
