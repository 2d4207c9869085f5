// List files: M3U/M3U8, PLS, MPC-HC, PotPlayer DPL, cue sheets, XSPF, ASX and WPL/SMIL. The
// readers turn a decoded text into `ListFileEntry` items (never failing: what does not fit is
// skipped, what was read before a break is kept); `detect_list_file` picks the reader. Reading a
// file from disk, resolving its items into playlist entries and writing lists are in reading.h
// and writer.h. Pure functions; any thread. Log target nuvra::playlist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playlist/entry/entry.h"

namespace nuvra::playlist::list_file {

// One item of a list file.
struct ListFileEntry {
    std::string path;                     // the location as the list names it, trimmed
    std::vector<std::string> alternates;  // further locations of the same item, to try in order
    std::optional<std::string> title;     // never empty
    std::optional<std::string> referrer;
    std::optional<std::string> user_agent;
    std::optional<ClipRange> clip;
    bool operator==(const ListFileEntry&) const = default;
};

// The most entries one list file yields. Readers stop adding at one more, so that the cap can
// tell that the file had more.
inline constexpr std::size_t kMaxListEntries = 1'000'000;

// The items of a decoded text: absent only for an HTTP Live Streaming playlist (the file is one
// medium, not a list); a text that matches no format gives an empty list.
std::optional<std::vector<ListFileEntry>> detect_list_file(std::string_view text);

// Cuts a finished list to kMaxListEntries, with a warning when it was longer.
void limit_list_entries(std::vector<ListFileEntry>& entries);

// The cue-sheet keyword test: `line` begins with `keyword` (ASCII case ignored) followed by a
// space or tab; gives the rest with its leading white space removed.
std::optional<std::string_view> keyword_rest(std::string_view line, std::string_view keyword);

// True when the text holds "://" after a scheme of at least two characters: an ASCII letter, then
// letters, digits, "+", "-" or ".". "C://x" is no URL.
bool has_url_scheme(std::string_view text);

// "%XX" escapes (either case) decoded to bytes; "+" stays. Nothing when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

// ---- Text formats ----------------------------------------------------------------------------

std::optional<std::vector<ListFileEntry>> read_m3u(std::string_view text);
std::vector<ListFileEntry> read_pls(std::string_view text);
std::vector<ListFileEntry> read_mpc_list(std::string_view text);
std::vector<ListFileEntry> read_dpl(std::string_view text);

// One VLC option "key=value": start-time, stop-time, http-referrer, http-user-agent. A stop not
// after the start is dropped.
void apply_vlc_option(std::string_view option, ListFileEntry& entry);
// Seconds with an optional fraction ("90", "12.5", ".25"); nothing for signs, colons or overflow.
std::optional<ClipTime> parse_clip_seconds(std::string_view text);

// ---- XML formats -----------------------------------------------------------------------------

std::vector<ListFileEntry> read_asx(std::string_view text);
std::vector<ListFileEntry> read_smil(std::string_view text);
std::vector<ListFileEntry> read_xspf(std::string_view text);
// "[[hours:]minutes:]seconds[.fraction]"; minutes and seconds are not limited to 59.
std::optional<ClipTime> parse_asx_time(std::string_view text);

// The identifier and namespaces of XSPF and its VLC extension, shared by the reader and writer.
inline constexpr std::string_view kXspfNamespace = "http://xspf.org/ns/0/";
inline constexpr std::string_view kVlcNamespace = "http://www.videolan.org/vlc/playlist/ns/0/";
inline constexpr std::string_view kVlcExtension = "http://www.videolan.org/vlc/playlist/0";

// ---- Cue sheets ------------------------------------------------------------------------------

struct CueTrack {
    std::optional<std::uint64_t> start;  // INDEX 01 in frames (75 per second)
    std::string file;                    // the FILE line in force for the track
    bool is_file_media = false;          // false for BINARY and MOTOROLA files
    std::optional<std::string> title;
    std::optional<std::string> performer;
    bool is_audio = false;
};

struct CueSheet {
    std::vector<CueTrack> tracks;
    std::optional<std::string> performer;  // the album's, before the first TRACK
};

CueSheet parse_cue_sheet(std::string_view text);
// "minutes:seconds:frames" (seconds to 59, frames to 74) in frames.
std::optional<std::uint64_t> parse_cue_time(std::string_view text);
// One item per playable track. In list mode (`single_file` false) only tracks of media files
// count and a track stops where the next started track of the same file begins.
std::vector<ListFileEntry> read_cue(const CueSheet& sheet, bool single_file);

}  // namespace nuvra::playlist::list_file
