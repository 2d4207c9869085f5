// NRRD volumes (attached headers, .nrrd, and detached ones, .nhdr), and the one entry point that
// opens a volume file of any format into a Volume.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

// Picks the reader by the file name, reads the whole file and hands it over. A name of no volume
// format fails without reading anything.
std::expected<Volume, VolumeError> open_nrrd(const std::filesystem::path& path);

// `bytes` is the whole header file at `path`; a detached data file is read beside it and must be
// a relative path that stays inside the header's folder.
std::expected<Volume, VolumeError> read_nrrd(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace nuvra::input::volume
