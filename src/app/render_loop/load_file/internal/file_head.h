// The first bytes of a file of any path form, for the opener's content tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "input/archive/media_reader.h"
#include "input/archive/path_forms.h"

namespace nuvra::app::render_loop::load_file::internal {

// Up to `limit` first bytes; nothing when the file cannot be opened or read.
inline std::optional<input::archive::Bytes> file_head(const std::filesystem::path& path, std::size_t limit) {
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return std::nullopt;
    return input::archive::read_stream_head(**reader, limit);
}

}  // namespace nuvra::app::render_loop::load_file::internal
