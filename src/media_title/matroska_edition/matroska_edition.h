// Matroska and WebM editions: the reader of a file's Chapters element (editions, chapters, the
// SegmentUID, edition names from Tags), the choice of the edition that plays with the timeline
// of an ordered one, and the chapter list in the UI language. The reader bounds every size it
// accepts and reads the head of the file plus the few elements it needs, never the clusters.
// Plain functions; any thread, one reader per call. Log target nuvra::media_title::matroska_edition.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg_util/media_input.h"
#include "input/archive/media_reader.h"
#include "input/matroska_chapters/timeline.h"
#include "media_title/titles.h"

namespace nuvra::media_title::matroska_edition {

using input::matroska_chapters::ChapterDisplay;  // a name (`title`) and its language
using input::matroska_chapters::ChapterTimeline;
using input::matroska_chapters::MatroskaChapter;
using input::matroska_chapters::SegmentUid;

inline constexpr std::size_t kHeadBytes = 65'536;
inline constexpr std::uint64_t kMaxChaptersBytes = 16'777'216;
inline constexpr std::uint32_t kMaxChapterDepth = 16;
inline constexpr std::uint32_t kMaxItems = 65'536;
inline constexpr std::uint64_t kMaxNameBytes = 4'194'304;

struct Edition {
    std::optional<std::uint64_t> uid;
    std::vector<ChapterDisplay> names;
    std::vector<MatroskaChapter> chapters;
    bool is_default = false;
    bool is_hidden = false;
    bool is_ordered = false;
};

struct MatroskaChapters {
    std::vector<Edition> editions;  // the index is a MatroskaEdition title's number
    std::optional<SegmentUid> segment_uid;
};

enum class ChaptersErrorKind : std::uint8_t {
    HeadUnreadable, NotMatroska, Misplaced, UnknownSize, TooLarge, Truncated, Malformed, TooDeep, TooMany,
    NamesTooLarge,
};
struct ChaptersError {
    ChaptersErrorKind kind = ChaptersErrorKind::Malformed;
    std::string text() const;  // "not a Matroska file", ...
};

// The editions of a file; nothing when it has no Chapters element or no edition.
std::expected<std::optional<MatroskaChapters>, ChaptersError> read_matroska_chapters(input::archive::MediaReader& reader);

// One EBML element header parsed from bytes.
struct ElementHeader {
    std::uint32_t id = 0;
    bool is_size_known = false;
    std::uint64_t size = 0;
    std::size_t header_length = 0;
};
enum class HeaderParse : std::uint8_t { Ok, Truncated, Invalid };
// The header at `position` of `bytes`: Truncated when the bytes end inside it.
HeaderParse parse_element_header(std::span<const std::uint8_t> bytes, std::size_t position, ElementHeader& out);

// What the demuxer of the caller reports about the file, in FFmpeg's microseconds.
struct DemuxerFacts {
    std::string format_names;             // the input format's comma-separated short names
    std::optional<std::int64_t> start_us;  // none when the demuxer has no start time
    std::int64_t duration_us = 0;          // 0 or less when unknown
};
DemuxerFacts demuxer_facts(const AVFormatContext& context);

struct EditionPlayback {
    std::optional<std::int64_t> file_duration;  // 100 ns
    std::optional<std::int64_t> file_end;       // start + duration, 100 ns, saturating
    std::vector<Edition> editions;
    std::optional<SegmentUid> segment_uid;
    std::optional<ChapterTimeline> timeline;    // the chosen edition is ordered and plays this file
    std::size_t chosen = 0;
};

// Which edition of `path` plays and, for an ordered one, its timeline. Absent: play the file as
// stored (not Matroska, unreadable chapters, no edition).
std::optional<EditionPlayback> play_ordered_edition(const std::filesystem::path& path, const DemuxerFacts& demuxer,
                                                    const std::optional<TitleSelection>& requested);

// The chosen edition's chapters (or the timeline's markers) named in the UI language of the
// calling thread, cleaned by finish_chapter_list.
std::optional<std::vector<ffmpeg_util::ChapterEntry>> chapter_list_for_ui_language(const EditionPlayback& playback);

// True when the language of `tag` ("eng", "en-US", "ger") is the UI language `ui_code` ("en").
bool language_matches_ui(std::string_view tag, std::string_view ui_code);

}  // namespace nuvra::media_title::matroska_edition
