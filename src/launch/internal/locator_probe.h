// File-system and address tests behind the command-line locator test. The file-access and media
// areas own the full forms of these checks (members of archives, motion photos, disc readers);
// until they exist, these are the least the launch request needs. Any thread.
#pragma once

#include <string_view>

#include "core/url/locator.h"

namespace nuvra::launch::internal {

// An existing plain file (a symbolic link counts as what it points at), or a path that runs into an
// existing archive or disc image file ("/media/a.zip/clip.mkv").
bool names_existing_entry(std::string_view path);

// True when `path` is an existing plain file, directly or through symbolic links; not a folder.
bool is_plain_file(std::string_view path);

// A network stream address, a nuvra: link or a media-server locator.
using url::is_stream_locator;

// A folder (a mounted drive included) holding a Blu-ray (BDMV/index.bdmv) or DVD
// (VIDEO_TS/VIDEO_TS.IFO) structure, or being that BDMV or VIDEO_TS folder; names compared
// without regard to ASCII case.
bool names_disc(std::string_view path);

}  // namespace nuvra::launch::internal
