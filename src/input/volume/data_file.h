// The voxel file a volume header names beside itself (MetaImage, detached NRRD). Only a relative
// path that stays inside the header's folder and names a regular file is read, so a downloaded
// header cannot make the program read files elsewhere on the machine.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "input/volume/errors.h"

namespace nuvra::input::volume {

std::expected<std::vector<std::uint8_t>, VolumeError> read_data_file_beside(const std::filesystem::path& header,
                                                                            std::string_view name);

}  // namespace nuvra::input::volume
