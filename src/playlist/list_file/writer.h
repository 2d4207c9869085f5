// Saving a playlist as a list file in one of seven formats. The whole text is built in memory and
// replaces the target in one step (a temporary beside it, renamed over it), so a failed save
// leaves the old file as it was. Stream addresses are written without user information,
// passwords, cookies or other secret parameters. Blocking; never on the render thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "playlist/entry/entry.h"

namespace nuvra::playlist::list_file {

// In the order of the save dialog's filters.
enum class PlaylistFormat : std::uint8_t { M3u8, Xspf, Pls, Asx, Wpl, MpcHc, Dpl };

struct PlaylistFormatInfo {
    std::string_view label;                   // "M3U8", "XSPF (VLC)", ...
    std::vector<std::string_view> extensions;  // the first is the default
    bool is_crlf = false;
    bool has_bom = false;
};
const PlaylistFormatInfo& playlist_format_info(PlaylistFormat format);

struct PlaylistSaveOutcome {
    std::uint64_t skipped = 0;     // entries left out: their location holds a line break
    std::uint64_t simplified = 0;  // entries written with less than they carry (clips, headers)
    bool operator==(const PlaylistSaveOutcome&) const = default;
};

// The file's text for `target` (relative locations are relative to its folder).
std::string playlist_text(std::span<const PlaylistEntry> entries, const std::filesystem::path& target,
                          PlaylistFormat format, PlaylistSaveOutcome& outcome);

// Writes the list; the error reads "cannot write the playlist: {}".
Result<PlaylistSaveOutcome> write_playlist(std::span<const PlaylistEntry> entries, const std::filesystem::path& target,
                                           PlaylistFormat format);

// 12 s and 500,000,000 ns give "12.5"; 20 s gives "20".
std::string format_clip_seconds(std::uint64_t seconds, std::uint32_t nanoseconds);

}  // namespace nuvra::playlist::list_file
