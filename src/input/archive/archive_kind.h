// Which archive a file name names: the one test every reader of paths asks before looking inside
// a file (zip and .cbz comic books, tar, tar.gz, gzip). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace nuvra::input::archive {

enum class ArchiveKind : std::uint8_t { None, Zip, Tar, TarGz, Gzip };

// The kind from the path's file name, ASCII case ignored; the first rule wins: ".tar.gz" and
// ".tgz" tar.gz, ".gz" gzip, ".tar" tar, ".zip" and ".cbz" zip; None for any other name, a name
// that is not valid UTF-8, and a path without a file name.
ArchiveKind archive_kind_of_path(const std::filesystem::path& path);

// "zip", "tar", "tar.gz", "gzip"; "supported" for None (as in "not a readable supported archive").
std::string_view archive_kind_name(ArchiveKind kind);

}  // namespace nuvra::input::archive
