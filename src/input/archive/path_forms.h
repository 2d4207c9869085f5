// The path forms every reader of media accepts, and the file operations readers use instead of
// the system's: a plain file; a member inside a zip, tar, tar.gz or gzip archive
// ("/comics/issue.cbz/pages/001.jpg"); the video stored inside a motion photo
// ("/pics/IMG_1.jpg/IMG_1.mp4"); a DVD title or stretch name. No operation keeps state of its own
// (opened archives are cached by open_archive); any thread may call them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "input/archive/archive.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::archive {

// A whole read (read_file_bytes) of an archive member or motion-photo video takes at most this
// many bytes, so that a small compressed file cannot expand into gigabytes of memory. Larger
// content is read through open_media_reader.
inline constexpr std::uint64_t kWholeReadCapBytes = 512ull << 20;

// The bytes of `path` in any form, or an I/O error; a member larger than kWholeReadCapBytes is an
// InvalidData error that says so.
Result<Bytes> read_file_bytes(const std::filesystem::path& path);
// A seekable reader at position 0 for `path` in any form but a DVD name.
Result<MediaReaderPtr> open_media_reader(const std::filesystem::path& path);
// The length of `path` in any form; a gzip member is decompressed once to learn it.
Result<std::uint64_t> virtual_file_len(const std::filesystem::path& path);
// True when `path` names an existing file in any form (not a folder).
bool entry_path_is_file(const std::filesystem::path& path);
// True when `path` names anything but a plain file: an archive member, a motion-photo video
// (whether or not one is found), a DVD title or stretch name. Per-file metadata skips these.
bool is_virtual_media_path(const std::filesystem::path& path);
// One spelling of a path for comparisons: the archive or photo made canonical (absolute, links
// resolved) with the member path or video name appended as written.
Result<std::filesystem::path> canonical_media_path(const std::filesystem::path& path);
// A folder's entries in listing order; a folder inside an archive lists its members, and an
// archive file its top level.
Result<std::vector<DirEntry>> read_dir_entries(const std::filesystem::path& path);

struct ContainerSplit {
    std::filesystem::path archive;
    std::string member;  // slash-separated; invalid UTF-8 in the path became U+FFFD
};
// The nearest ancestor of `path` with an archive name that is a regular file on disk, and the
// components below it. Only ancestors with an archive name cost a file-system query; a ".."
// component ends the search.
std::optional<ContainerSplit> split_container_path(const std::filesystem::path& path);

struct ArchivePath {
    std::shared_ptr<const Archive> archive;
    std::string member;
};
// The archive a path leads into and its member path; nothing when the path does not lead into an
// archive or the archive cannot be opened.
std::optional<ArchivePath> open_archive_of_path(const std::filesystem::path& path);
// Nothing when the path does not lead into an archive; else the archive and member, or the
// archive's error ("{} is not in {}" for a member it does not hold).
std::optional<Result<ArchivePath>> open_path_in_archive(const std::filesystem::path& path);

// True when the path's extension is "jpg" or "jpeg", ASCII case ignored.
bool has_jpeg_extension(const std::filesystem::path& path);
// For "/pics/IMG_1.jpg/IMG_1.mp4" the photo "/pics/IMG_1.jpg"; nothing for other paths.
std::optional<std::filesystem::path> motion_photo_video_parent(const std::filesystem::path& path);
// True for the names under which DVD titles and stretches are opened
// ("nuvra-dvd-title-3.vob", "nuvra-dvd-stretch-t1-2-0-1-5-1.vob") in a parent folder.
bool is_dvd_virtual_name(const std::filesystem::path& path);

struct MotionPhotoVideo {
    std::uint64_t offset = 0;  // in the photo's bytes
    std::uint64_t length = 0;
};
// Finds the video stored in a motion photo (given in any path form); nothing when it holds none.
using MotionPhotoLocator = std::function<std::optional<MotionPhotoVideo>(const std::filesystem::path& photo)>;
// Installs the locator the motion-photo path form uses, once at start-up by the code that reads
// motion photos (before any reader thread runs). Until then a motion-photo path holds no video.
void set_motion_photo_locator(MotionPhotoLocator locator);

}  // namespace nuvra::input::archive
