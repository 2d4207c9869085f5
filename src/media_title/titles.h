// Media titles: which playable unit inside a source to open (a Blu-ray playlist, a program of a
// transport stream, a DVD title or stretch, a Matroska edition), the picker's list of them, and
// their persisted form in the relaunch record. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/media_time.h"
#include "settings/record_readers.h"

namespace nuvra::media_title {

struct BlurayTitle {
    std::uint32_t playlist = 0;  // 800 for playlist 00800.mpls
    bool operator==(const BlurayTitle&) const = default;
};
struct TsProgram {
    std::uint32_t program = 0;
    bool operator==(const TsProgram&) const = default;
};
struct DvdTitle {
    std::uint32_t title = 0;  // the DVD reader's title number
    bool operator==(const DvdTitle&) const = default;
};
// A stretch of a DVD program chain as the DVD navigator plans it.
struct DvdPlayback {
    std::uint8_t domain = 0;  // 0 first play, 1 manager menu, 2 title-set menu, 3 title
    std::uint8_t title_set = 0;
    std::uint16_t chain = 0;
    std::uint64_t menu_unit = 0;
    std::uint8_t first_cell = 0;
    std::uint8_t last_cell = 0;
    std::uint64_t start_100ns = 0;
    std::uint8_t angle = 0;
    bool operator==(const DvdPlayback&) const = default;
};
struct DvdStretch {
    DvdPlayback playback;
    std::optional<std::uint32_t> title;  // the title it belongs to, when known
    bool operator==(const DvdStretch&) const = default;
};
struct MatroskaEdition {
    std::uint32_t index = 0;  // in the order of the file's Chapters element, from 0
    bool operator==(const MatroskaEdition&) const = default;
};

// The title to open inside a source; an absent optional lets the source play its default.
using TitleSelection = std::variant<BlurayTitle, TsProgram, DvdTitle, DvdStretch, MatroskaEdition>;

// The persisted form (the relaunch record's "title"): {"Bluray": 800}; JSON through
// settings::title_to_json / title_from_json.
using Title = settings::Title;

// The persisted form of a selection: a stretch keeps only its title number (none without one).
std::optional<Title> title_of_selection(const TitleSelection& selection);
// The selection a persisted title reopens.
TitleSelection selection_of_title(const Title& title);

// One row of the title picker.
struct TitleEntry {
    std::optional<MediaTime> duration;
    std::optional<std::string> label;
    TitleSelection selection;
};

// The picker's rows and the title being played. A source without a choice has no list at all.
struct TitleList {
    std::vector<TitleEntry> entries;
    TitleSelection current;
};

// One playlist of a Blu-ray disc as its opener lists it (sorted by playlist number).
struct BlurayPlaylistRecord {
    std::vector<std::string> clip_names;  // clip identifiers in play order
    MediaTime duration{};                 // saturating
    std::uint32_t title_index = 0;        // libbluray's title index
    std::uint32_t playlist = 0;           // the playlist number (its .mpls name)
    std::uint32_t chapter_count = 0;
    bool is_looping = false;              // more than one item and at least twice as many items as clips
    std::uint8_t offset_binding = 2;      // 1 binds subtitles to 3D offsets, 0 does not, 2 not examined
};

// At most this many rows; a disc with more logs a warning once.
inline constexpr std::size_t kMaxBlurayTitles = 100;

// The picker's list of a disc: every main-length playlist once (copies that differ only in their
// number folded, the best kept), short extras only when one is being played. Absent when fewer
// than two rows remain. Log target nuvra::media_title.
std::optional<TitleList> list_bluray_titles(std::span<const BlurayPlaylistRecord> records,
                                            std::uint32_t current_playlist);

}  // namespace nuvra::media_title
