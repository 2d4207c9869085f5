// The playlist decisions of the render loop's playlist phase and load step, as small operations
// on the playlist (entries in display order) and on a few records of the open media: which entry
// comes next, merging new entries, and details of the entry being loaded.
// Render thread only; pure except where a function says it draws a shuffle or takes an entry id.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/render_loop/control/open_worker.h"
#include "media_title/titles.h"
#include "playlist/entry/entry.h"
#include "settings/library_settings.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::control {

// The playlist's entries in display order (the render loop's `playlist::Playlist` holds them).
// Shuffles draw from the playlist's xorshift state (`playlist::shuffle_seed`).
using PlaylistEntries = std::vector<playlist::PlaylistEntry>;

struct NextIndex {
    bool proceed = false;
    std::size_t index = 0;
    bool operator==(const NextIndex&) const = default;
};
// The entry after `current` by the end mode: the next one, else stop or start over at 0 (a
// shuffled playlist draws a new order first, in which the entry just finished is not first).
NextIndex next_playlist_index(PlaylistEntries& playlist, std::size_t current, settings::PlaylistOrder order,
                              settings::PlaylistEnd end_mode, std::uint64_t& shuffle_state);

// Replaces the entries from `cut` (at most the length) to the end by `added`; gives the current
// index that still names the same entry.
std::size_t splice_playlist(PlaylistEntries& playlist, std::size_t current, std::size_t cut, PlaylistEntries added);

// What is already known of paths being queued (paths compared component by component).
struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const { return std::filesystem::hash_value(path); }
};
using KnownExpansions = std::unordered_map<std::filesystem::path, PlaylistEntries, PathHash>;
// Remembered entry data (title, title selection, clip) by path.
using KnownEntryData = std::unordered_map<std::filesystem::path, playlist::PlaylistEntry, PathHash>;
// The entries for `paths`, in order: a path with a remembered expansion gives that expansion's
// entries (and the expansion is used up); any other gives one new entry with a fresh id, its own
// path as locator and the remembered data when there is some.
PlaylistEntries entries_for_paths(std::span<const std::string> paths, KnownExpansions& expansions,
                           const KnownEntryData& data);
// "English (2)": the name, with " (n)" when a number is given.
std::string name_with_number(std::string_view name, std::optional<std::uint64_t> number);

// ---- Tracks ----

// One present track of the source's list; a list may hold empty places.
struct TrackSlot {
    bool present = true;
};
// A remembered track choice: its position, its stream id, whether one sole track may stand in.
struct RememberedTrack {
    std::uint8_t position = 255;  // 255: no track
    std::optional<std::uint32_t> stream_id;
    bool fall_back_to_sole = false;
};
struct TrackChoice {
    bool valid = false;
    std::size_t index = 0;
    bool operator==(const TrackChoice&) const = default;
};
// Whether a chosen audio or subtitle track exists: mode 1 never; modes 2 and above by position
// `index`; mode 0 resolves the remembered choice through the source's (stream id, index) table
// when it has one, else by its position, falling back to the sole present track when allowed.
TrackChoice track_choice_valid(std::span<const TrackSlot> tracks, const RememberedTrack& remembered,
                               std::span<const std::pair<std::uint32_t, std::size_t>> stream_ids, std::uint8_t mode,
                               std::size_t index);

// ---- The entry being loaded ----

// The entry's locator when it is a local file of its own: none when `skip` is set, the kind byte
// is above 3, the index is outside, the entry has a media title, is a stream or names a member
// inside an archive or disc image.
std::optional<std::string> current_local_path(bool skip, const PlaylistEntries& entries, std::size_t index,
                                              std::optional<std::uint8_t> kind,
                                              const std::function<bool(std::string_view)>& is_archive_member);

// The frame to step to: frame starts within a repeating period (100-ns units), a position and a
// number of frames to step back.
struct FrameStepTarget {
    std::uint64_t period = 0;     // whole periods
    std::size_t frame = 0;        // frame within the period
    bool operator==(const FrameStepTarget&) const = default;
};
std::optional<FrameStepTarget> frame_step_target(std::span<const std::int64_t> frame_starts, std::int64_t period,
                                                 std::int64_t position, std::uint64_t steps_back);

// A disc's titles as the title register selects them.
struct DiscTitleRegister {
    bool is_open = false;
    std::uint8_t selector = 0;  // the current selector value
    std::vector<std::pair<std::uint8_t, std::uint16_t>> titles;  // (selector byte, title number)
};
// The title number for a Blu-ray title or transport-stream program selection on an open disc
// whose selector is at most 7.
std::optional<std::uint16_t> title_for_register(const DiscTitleRegister& disc,
                                                const std::optional<media_title::TitleSelection>& selection);

// A dual-lens calibration: a candidate replaces the parameters only when kind and identity match
// and all 16 numbers lie within 0.001.
struct LensCalibration {
    std::uint32_t kind = 0;
    std::uint64_t identity = 0;
    std::array<float, 16> numbers{};
    std::vector<float> parameters;
};
bool refresh_lens_calibration(LensCalibration& calibration, const LensCalibration& candidate);

// "<context>: <error>".
std::string context_error_text(std::string_view context, std::string_view error);

// Subtitle files dropped on the window. With the subtitle worker's add-file queue each path is
// logged and queued in order; without one the drop is logged as ignored and
// "toast.subtitleTrack.noVideo" shows (id "subtitle-track").
using AddSubtitleFile = std::function<void(const std::string& path)>;
void hand_subtitle_files(const AddSubtitleFile* add_file, std::span<const std::string> paths,
                         ui::toasts::ToastQueue& toasts);

}  // namespace nuvra::app::render_loop::control
