// Expansion of handed-in paths (files, folders, archives, disc folders) into the flat list of
// media paths a playlist is made from, and the rules that judge each file of a walked folder:
// playable kinds by name (and by content where the name cannot tell), pairs of 360-degree camera
// files, and artwork pictures of a video beside it. Runs on the caller's worker thread and
// reports progress to a sink that can cancel it. Nothing here fails: an unreadable folder is
// logged and contributes nothing. Log target nuvra::playlist.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "input/archive/media_reader.h"

namespace nuvra::playlist {

inline constexpr std::size_t kMaxPlaylistEntries = 1'000'000;
inline constexpr std::uint32_t kMaxExpansionDepth = 40;

struct ProgressReport {
    std::optional<std::filesystem::path> folder;  // absent in the final report
    double fraction = 0;                          // 0 to 1, never going down
    std::size_t entries = 0;                      // paths collected so far
};
// Called on the expanding thread; returns true to cancel.
using ProgressSink = std::function<bool(const ProgressReport&)>;

struct ExpansionProgress {
    ProgressSink sink;
    double fraction = 0;
    bool is_cancelled = false;
};

// Reports unless cancelled: the fraction is clamped to 0..1 and never goes down; the sink's
// answer is kept.
void report_expansion_progress(ExpansionProgress& progress, double fraction, std::size_t entries,
                               const std::optional<std::filesystem::path>& folder);

// The handed-in paths in their order, folders and archives expanded (sub-folders too when
// `recursive`), disc folders kept whole, DICOM folders as one path per series, audio files that a
// cue sheet of the result plays left to the sheet. At most kMaxPlaylistEntries paths.
std::vector<std::filesystem::path> expand_playlist(std::span<const std::filesystem::path> paths, bool recursive,
                                                   ProgressSink sink);

// ---- Rules for the files of a walked folder ------------------------------------------------

// True when a file found in a folder enters the playlist.
bool accept_folder_file(const std::filesystem::path& path);
// The extension lower-cased in ASCII: none without a dot, for a leading dot only, for "..", or
// when it is not UTF-8.
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

enum class Insta360Role : std::uint8_t { None, Main, SecondLens, Proxy };
Insta360Role is_insta360_media(const std::filesystem::path& path);
// The sibling with the first and fourth name parts replaced ("VID_x_y_10_001.insv" with "VID" and
// "00" gives "VID_x_y_00_001.insv").
std::optional<std::filesystem::path> insta360_partner_path(const std::filesystem::path& path, std::string_view first_part,
                                                           std::string_view lens_code);

// The first 64 KiB of a file (any path form); nothing on an error.
std::optional<input::archive::Bytes> read_file_head(const std::filesystem::path& path);
// FFmpeg's probe is sure of the head (and of the opened file) with a score above 49.
bool ffmpeg_recognises_head(const std::filesystem::path& path, std::span<const std::uint8_t> head);

// `added` (a folder's own accepted files, in order) without the artwork pictures of its videos:
// posters, fan art and the like named after a video, and generic names ("folder.jpg") when the
// folder holds one video. Photos with camera data are never taken for artwork.
std::vector<std::filesystem::path> filter_folder_artwork(const std::filesystem::path& folder,
                                                         std::vector<std::filesystem::path> added);

// A JPEG whose EXIF names a camera make or model.
bool has_camera_exif(const std::filesystem::path& path);
// The name lower-cased by the full Unicode mapping ends with a ".<video extension>" and is longer.
bool has_video_suffix(std::string_view name);

// ---- Name helpers shared with folder listings -------------------------------------------------

// True without a list. Otherwise the path's file name (none: false; not UTF-8: false), lower-cased
// by the full Unicode mapping, is longer than one of `suffixes` and ends with it byte for byte.
bool name_has_listed_suffix(std::optional<std::span<const std::string>> suffixes, const std::filesystem::path& path);
// ".mp4", ".mkv", ...: a dot and each video extension, built once.
std::span<const std::string> video_name_suffixes();
// The file name before its last dot, lower-cased by the full Unicode mapping ("Film.Part1.MKV"
// gives "film.part1"); the whole name without a dot, with only a leading dot, or for "..", and the
// whole path without a file name. Ill-formed UTF-8 becomes U+FFFD.
std::string lowercase_file_stem(const std::filesystem::path& path);
// "DICOMDIR" in any ASCII case: the index file of a DICOM folder.
bool is_dicomdir_name(const std::filesystem::path& path);
// Names in natural order ("file2" before "file10", letters without regard to case).
std::strong_ordering natural_name_cmp(std::string_view a, std::string_view b);

// The artwork pictures of a folder's listing and its only video.
struct ArtworkIndex {
    std::unordered_map<std::string, std::string> pictures;  // lower-cased name -> name as listed
    std::optional<std::string> single_video;                // lower-cased, when exactly one name is a video
};
ArtworkIndex artwork_index(std::span<const std::string> names);
// The pictures of `pictures` that are artwork of the video `file_name` (sorted, each once): named
// after its stem, and, for the folder's only video, the generic names. Empty when `file_name` is
// not a video.
std::vector<std::string> video_artwork_files(const std::unordered_map<std::string, std::string>& pictures,
                                             const std::optional<std::string>& single_video, std::string_view file_name);

}  // namespace nuvra::playlist
