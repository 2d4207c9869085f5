// File-system and address tests behind the command-line locator test. The file-access and media
// areas own the full forms of these checks (members of archives, motion photos, disc readers);
// until they exist, these are the least the launch request needs. Any thread.
#pragma once

#include <string_view>

namespace nuvra::launch::internal {

// An existing plain file (a symbolic link counts as what it points at), or a path that runs into an
// existing archive or disc image file ("/media/a.zip/clip.mkv"). Linear in the path's length.
bool names_existing_entry(std::string_view path);

// The second half of that test: the path's first component that is not a folder (links followed)
// is an existing archive or disc image file with more of the path after it.
bool names_member_of_container(std::string_view path);

// True when `path` is an existing plain file, directly or through symbolic links; not a folder.
bool is_plain_file(std::string_view path);

// A network stream address (http, https, rtmp, rtmps, rtsp, rtsps, mmsh, rist, udp, tcp, srt
// followed by "://"), a nuvra: link or a media-server locator ("jellyfin://", "dlna://"); only
// the text before the first "|" counts.
bool is_stream_locator(std::string_view text);

// A folder (a mounted drive included) holding a Blu-ray (BDMV/index.bdmv) or DVD
// (VIDEO_TS/VIDEO_TS.IFO) structure, or being that BDMV or VIDEO_TS folder; names compared
// without regard to ASCII case.
bool names_disc(std::string_view path);

}  // namespace nuvra::launch::internal
