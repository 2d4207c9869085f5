// File-system and address tests behind the command-line locator test. Files in every path form
// (members of archives, motion-photo videos) are the file-access area's; the disc tests here are
// the least the launch request needs until the disc readers take them over. Any thread.
#pragma once

#include <string_view>

namespace nuvra::launch::internal {

// An existing file in any path form ("/media/a.zip/clip.mkv" when the archive holds the member; a
// symbolic link counts as what it points at), or a path that runs into an existing disc image.
// Linear in the path's length.
bool names_existing_entry(std::string_view path);

// The second half of that test: the path's first component that is not a folder (links followed)
// is a disc image, or an archive or motion photo holding the rest of the path.
bool names_member_of_container(std::string_view path);

// True when `path` is an existing plain file, directly or through symbolic links; not a folder.
bool is_plain_file(std::string_view path);

// "a named pipe", "a socket" or "a device" when `path` (links followed) is one of those: something
// that exists but is no file the program reads. Empty otherwise.
std::string_view special_file_kind(std::string_view path);

// A folder (a mounted drive included) holding a Blu-ray (BDMV/index.bdmv) or DVD
// (VIDEO_TS/VIDEO_TS.IFO) structure, or being that BDMV or VIDEO_TS folder; names compared
// without regard to ASCII case.
bool names_disc(std::string_view path);

}  // namespace nuvra::launch::internal
