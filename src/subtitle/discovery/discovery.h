// The subtitle tracks of a media file: its own subtitle streams and the subtitle files beside it
// (in its folder and in the sub-folders "Subs", "Subtitles", "Sub" and one named like it), each a
// row with its key, codec, language and flags. Plain functions; any thread. Log target
// nuvra::subtitle::discovery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "input/sidecar_scan/sidecar_scan.h"
#include "subtitle/cue.h"
#include "subtitle/lyrics/lyrics.h"

namespace nuvra::subtitle::discovery {

// The key of one track: a stream of the media itself, or a stream of the external source
// `source_id` (0 the first side file). Kind None stands for "subtitles off".
struct SubtitleTrackKey {
    enum class Kind : std::uint8_t { Embedded = 0, External = 1, None = 2 };
    Kind kind = Kind::None;
    std::uint32_t source_id = 0;      // External only
    std::uint64_t stream_index = 0;   // FFmpeg stream index inside its file
    bool operator==(const SubtitleTrackKey&) const = default;
};

// "Embedded { stream_index: 2 }", "External { source_id: 0, stream_index: 0 }", "None".
std::string describe_key(const SubtitleTrackKey& key);

struct SubtitleTrackInfo {
    std::string codec;     // FFmpeg's codec name, lower case
    std::string language;  // may be empty
    std::string title;
    std::optional<std::filesystem::path> path;  // the side file a track was read from
    SubtitleTrackKey key;
    std::optional<std::uint16_t> container_id;
    std::optional<std::uint8_t> plane;  // Blu-ray 3D plane, 0..31 or 255
    bool picture = false;
    bool lyrics = false;
    bool forced = false;
    bool is_default = false;
    bool hearing_impaired = false;
};

enum class SubtitleFileKind : std::uint8_t { Text = 0, Xml = 1, Idx = 2, Sub = 3, Sup = 4, Mks = 5, Lrc = 6 };

// The kind of a lower-case extension without its dot; none for anything else (case matters).
std::optional<SubtitleFileKind> subtitle_file_kind(std::string_view extension);

// The plane of a "3d-plane" tag value: "+"? digits, 0..31 or 255; none otherwise.
std::optional<std::uint8_t> plane_of_tag(std::string_view value);

// The side files of `media` in discovery order, VobSub data files (".sub" beside an ".idx" of the
// same name) left out. Nothing for a stream locator or a path without folder or name.
std::vector<input::sidecar_scan::SubtitleSidecar> discover_side_files(const std::filesystem::path& media);

// The subtitle streams of an opened container (AVFormatContext) as embedded rows, in container
// order; streams without a decoder and camera telemetry are left out with an information line.
std::vector<SubtitleTrackInfo> list_embedded_subtitle_tracks(const void* format_context);

// A source appended behind the media's own: a subtitle file FFmpeg reads, or cue lists read whole
// (the languages of a TTML document, the lines of lyrics).
struct ExternalSource {
    std::filesystem::path path;          // empty for lyrics from the media's tags
    std::optional<std::string> charset;  // the text encoding FFmpeg is told
    std::vector<std::shared_ptr<const std::vector<Cue>>> cue_lists;  // empty: read through FFmpeg
};

// Fonts a container carries: (attachment file name, font bytes).
using FontList = std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>;

// The attachments of an opened container (AVFormatContext) in stream order.
FontList collect_font_attachments(const void* format_context);

struct TrackListing {
    std::vector<SubtitleTrackInfo> rows;
    FontList fonts;  // of the media and of the side files read through FFmpeg
    std::vector<ExternalSource> sources;  // by source id
    std::optional<std::pair<std::uint32_t, std::uint32_t>> video_size;  // of the media's video stream
};

// Every track of `media`: its own streams, its lyrics tag, then (when `side_files` is set) the
// tracks of each readable subtitle file beside it (rows take the language of the file name when
// the track names none, and the name's flags). A media file FFmpeg cannot open gives no rows of
// its own; a side file that cannot be read is logged ("subtitle external source {}: {}") and
// skipped.
TrackListing list_subtitle_tracks(const std::filesystem::path& media, bool side_files);

// Appends one subtitle file as source `listing.sources.size()` with its rows. TTML documents and
// LRC lyrics are read whole; other files are opened through FFmpeg. Errors: the readers' texts
// ("open external subtitle: ...", "lyrics file of {} bytes is larger than a song's lines fill",
// "lyrics file carries no line with a time", the TTML reader's), or "no subtitle stream".
Result<void> read_text_subtitle_file(TrackListing& listing, const std::filesystem::path& path,
                                     const input::sidecar_scan::SubtitleTags& tags, std::optional<std::string> charset);

// The text encoding of a subtitle file that is not UTF-8 or UTF-16 (by its first 8,192 bytes),
// lower case; none for UTF-8, a byte-order mark, or an empty or unreadable file.
std::optional<std::string> guess_subtitle_charset(const std::filesystem::path& path);

// The lyrics of the media's container and audio stream tags (an opened AVFormatContext).
std::optional<lyrics::EmbeddedLyrics> embedded_lyrics(const void* format_context);

}  // namespace nuvra::subtitle::discovery
