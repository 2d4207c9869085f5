// A small read-only reader of UDF file systems (disc images, DVD discs): the partition, the root
// directory, directory listings with the sizes and byte extents of their files. On top of it,
// where a DVD's root is (locate_video_ts) and whether a path is a DVD, a Blu-ray or neither
// (disc_kind_of_path). Nothing is logged; every failure is a UdfError. Plain functions; a volume
// belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/archive/media_reader.h"

namespace nuvra::input::udf {

using archive::MediaReader;
using archive::MediaReaderPtr;

inline constexpr std::size_t kSectorBytes = 2048;

struct UdfError {
    enum class Kind : std::uint8_t { Io, Missing, Damaged };
    Kind kind = Kind::Io;
    std::string detail;  // Io: the read error; else the structure: "partition descriptor", ...
    // "reading the image failed: {}", "the image holds no UDF {}", "UDF {} is damaged".
    std::string text() const;
};
template <class T>
using UdfResult = std::expected<T, UdfError>;

// Sector `sector` (taken modulo 2^56) of a reader: exactly 2,048 bytes.
Result<std::array<std::uint8_t, kSectorBytes>> read_sector_2048(MediaReader& reader, std::uint64_t sector);

struct Extent {
    std::uint64_t offset = 0;  // bytes from the image's start
    std::uint64_t length = 0;
    bool operator==(const Extent&) const = default;
};

struct UdfVolume {
    MediaReaderPtr reader;
    std::uint32_t partition_start = 0;   // sector
    std::uint32_t partition_length = 0;  // sectors
    std::uint32_t root_block = 0;        // logical block of the root directory's file entry
};

struct UdfEntry {
    std::string name;
    std::vector<Extent> extents;  // recorded extents only
    std::uint64_t size = 0;       // information length
    bool is_folder = false;
};

struct FileEntry {
    std::uint64_t size = 0;
    std::vector<Extent> extents;
};

UdfResult<UdfVolume> udf_read_volume(MediaReaderPtr reader);
UdfResult<FileEntry> udf_read_file_entry(UdfVolume& volume, std::uint32_t block);
UdfResult<std::vector<UdfEntry>> udf_read_directory(UdfVolume& volume, std::span<const Extent> extents);
// OSTA compressed Unicode: 16 then UTF-16 big-endian, 8 then Latin-1.
std::string udf_decode_name(std::span<const std::uint8_t> bytes);

// True when the folder holds a file VIDEO_TS.IFO, VIDEO_TS.BUP, video_ts.ifo or video_ts.bup.
bool find_video_ts(const std::filesystem::path& folder);
// The parent of a folder named VIDEO_TS (any case), else the path itself.
std::filesystem::path dvd_root_of_folder(const std::filesystem::path& path);
// The DVD root of an image holding VIDEO_TS, of a VIDEO_TS.IFO file, or of a folder holding (or
// being) a VIDEO_TS folder; nothing otherwise.
std::optional<std::filesystem::path> locate_video_ts(const std::filesystem::path& path);

struct DiscKind {
    enum class Kind : std::uint8_t { Dvd, Bluray };
    Kind kind = Kind::Dvd;
    std::filesystem::path root;
    std::optional<std::string> clip;  // Blu-ray: a clip the path names
};
// The Blu-ray location a path names or leads to (a disc image is its own root); supplied by the
// code that knows Blu-ray structures.
using BlurayRootFinder = std::function<std::optional<DiscKind>(const std::filesystem::path&)>;
// A disc image (".iso", ".img") asks the DVD question first and the Blu-ray question second;
// other paths the other way round. The first answer wins.
std::optional<DiscKind> disc_kind_of_path(const std::filesystem::path& path, const BlurayRootFinder& bluray_root);

}  // namespace nuvra::input::udf
