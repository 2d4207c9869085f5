// Volume files read piecemeal: a reader that undoes gzip by content (the first two bytes decide,
// not the name), and the first 64 KiB of a file's content for probing candidates cheaply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::volume {

inline constexpr std::size_t kVolumeProbeBytes = 65536;

// A reader at the start of the content of `path` (a file, or a member inside an archive). Gzip
// content is decompressed as one member; a broken stream surfaces as an error of a later read.
// The gzip reader moves forward only (a seek backwards starts decompressing anew) and knows no
// length.
Result<archive::MediaReaderPtr> open_volume_reader(const std::filesystem::path& path);

// The first kVolumeProbeBytes of the content (fewer when it is shorter); nothing on any error.
std::optional<std::vector<std::uint8_t>> read_volume_file(const std::filesystem::path& path);

}  // namespace nuvra::input::volume
