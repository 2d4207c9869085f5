// The library's playlist on the render thread: the open requests that arrive, the list they make,
// its order, the steps between its entries, and what follows the end of an entry.
#include "app/render_loop/library/library.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/render_loop/control/playlist_steps.h"
#include "app/render_loop/entry_end/resume_records.h"
#include "app/render_loop/library/opening.h"
#include "app/render_loop/load_file/playback_facts.h"
#include "i18n/i18n.h"
#include "launch/relaunch.h"
#include "logging/logging.h"
#include "playlist/entry/entry.h"
#include "playlist/expansion.h"

namespace nuvra::app::render_loop::library {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

using State = native::shell::SharedWindowState;
using Settings = control::SettingsInForce;

// The entry after the current one by the end mode (a shuffled list may be reshuffled).
control::NextIndex next_entry(Library& library, const settings::LibrarySettings& settings) {
    std::uint64_t no_sorter_state = 0;
    return control::next_playlist_index(library.playlist.entries, library.playlist.current,
                                        library.sorter ? library.sorter->mode() : settings.playlist_order, settings.playlist_end,
                                        library.sorter ? library.sorter->shuffle_state() : no_sorter_state);
}

bool names_folder(const native::shell::OpenRequest& request) {
    return std::ranges::any_of(request.entries, [](const native::shell::OpenEntry& entry) {
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::path(entry.text), error);
    });
}

}  // namespace

std::vector<std::string> handed_in_locators(const native::shell::OpenRequest& request) {
    std::vector<std::string> locators;
    if (!names_folder(request)) {
        for (const auto& entry : request.entries) locators.push_back(entry.text);
        return locators;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : request.entries) paths.emplace_back(entry.text);
    for (const auto& path : playlist::expand_playlist(paths, request.include_subfolders, {})) locators.push_back(path.string());
    NUVRA_LOG_INFO(kLogTarget, "folder expanded into {} playlist entries", locators.size());
    return locators;
}

// The request's entries become the playlist: folders expanded into their media files and the
// whole sorted in the order of the settings, after which the first entry opens; a request
// without a folder keeps the order it was handed in and opens its first entry at once.
void replace_playlist(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                      const native::shell::OpenRequest& request) {
    library.open_first_entry_after_sort = false;
    const bool has_folder = names_folder(request);
    std::vector<std::string> locators = handed_in_locators(request);
    if (locators.empty()) {  // an empty folder: its own open reports what is wrong with it
        playback::start_open(playback, state, settings, request.entries.front().text);
        return;
    }
    playlist::Playlist& list = library.playlist;
    list.entries.clear();
    for (std::string& locator : locators) list.entries.push_back(playlist::make_entry(std::move(locator)));
    list.current = 0;
    ++list.revision;
    playback.media.failures_in_row = 0;
    state.playback.paused = false;  // a new list plays
    const settings::PlaylistOrder setting = settings.current().library.playlist_order;
    const bool shuffled = request.placement == native::shell::OpenPlacement::OpenShuffled;
    if (library.sorter) library.sorter->new_playlist(list, setting, has_folder ? std::nullopt : std::optional(setting), shuffled);
    if (has_folder && library.sorter && library.sorter->is_busy()) library.open_first_entry_after_sort = true;
    else open_current_entry(library, playback, state, settings);
}

void open_current_entry(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                        std::optional<MediaTime> at) {
    library.open_first_entry_after_sort = false;
    const playlist::Playlist& list = library.playlist;
    if (list.current >= list.entries.size()) return;
    // A stretch of its file opens at the stretch's start.
    if (const auto range = load_file::track_range(list.entries, list.current); !at && range && range->start > MediaTime::zero())
        at = range->start;
    NUVRA_LOG_INFO(kLogTarget, "opening playlist entry {} of {}", list.current + 1, list.entries.size());
    const playlist::PlaylistEntry& entry = list.entries[list.current];
    playback::start_open(playback, state, settings, entry.locator, nullptr, {.clip = entry.clip.has_value()});
    playback::MediaState& m = playback.media;
    m.open_start.reset();
    if (at) m.open_start = playback::MediaState::OpenStart{.generation = m.latest_dispatched, .at = *at};
}

void take_listed_entries(Library& library, playback::Playback& playback, controllers::ListedEntries listed,
                         State& state, const Settings& settings) {
    playlist::Playlist& list = library.playlist;
    const std::size_t count = listed.entries.size();
    const bool in_place = list.current < list.entries.size();
    const std::size_t at = in_place ? list.current : list.entries.size();
    NUVRA_LOG_INFO(kLogTarget, "playlist: list file at [{}/{}] expands to {} entr(ies)", at + 1,
                   std::max(list.entries.size(), at + 1), count);
    if (count >= playlist::kMaxPlaylistEntries)
        state.toast_queue.push({.text = i18n::tr_with_args("toast.playlistEntryCap",
                                                           {{"count", i18n::format_count(playlist::kMaxPlaylistEntries)}}).str(),
                                .id = "playlist-entry-cap"});
    auto first = list.entries.begin() + static_cast<std::ptrdiff_t>(at);
    if (in_place) first = list.entries.erase(first);
    list.entries.insert(first, std::make_move_iterator(listed.entries.begin()), std::make_move_iterator(listed.entries.end()));
    list.current = at;
    if (library.sorter) {
        if (library.sorter->mode() == settings::PlaylistOrder::Shuffle) library.sorter->shuffle_expanded_run(list, at, count);
        else library.sorter->set_playlist_order(settings::PlaylistOrder::Custom, list);
        state.playback.playlist_order = library.sorter->mode();
    }
    ++list.revision;
    if (listed.skipped > 0)
        state.toast_queue.push({.text = i18n::tr_with_args("toast.playlistSkipped", {{"count", std::to_string(listed.skipped)}}).str(),
                                .id = "playlist-skipped"});
    open_current_entry(library, playback, state, settings);
}

void create_playlist_sorter(Library& library, const Settings& settings, State& state) {
    library.sorter.emplace(settings.current().library.playlist_order, playlist::shuffle_seed(std::chrono::system_clock::now()));
    state.playback.playlist_order = library.sorter->mode();
}

void resume_after_relaunch(Library& library, playback::Playback& playback, State& state, const Settings& settings) {
    const std::optional<launch::RelaunchRequest>& request = launch::read_relaunch_request();
    if (!request || !request->resume) return;
    std::optional<entry_end::RestoredList> restored = entry_end::restore_relaunch(*request->resume);
    if (!restored) return;
    library.playlist = std::move(restored->list);
    NUVRA_LOG_INFO(kLogTarget, "playlist: reopening [{}/{}] after the restart for a GPU change", library.playlist.current + 1,
                   library.playlist.entries.size());
    open_current_entry(library, playback, state, settings, restored->position);
}

void dispatch_open_requests(Library& library, playback::Playback& playback, State& state, const Settings& settings) {
    for (const native::shell::OpenRequest& request : state.inbox.take_all()) {
        std::string entries;
        for (const auto& entry : request.entries) entries += (entries.empty() ? "" : ", ") + entry.text;
        NUVRA_LOG_INFO_F(kLogTarget,
                         ({{"entries", entries}, {"placement", static_cast<int>(request.placement)}, {"link", request.is_link}}),
                         "open request taken");
        if (request.entries.empty()) continue;
        if (request.is_link || request.placement == native::shell::OpenPlacement::InsertAtSlot) {
            playback::start_open(playback, state, settings, request.entries.front().text);
            continue;
        }
        take_handed_in_batch(library, playback, state, settings, request);
    }
}

void keep_playlist_order(Library& library, playback::Playback& playback, presenter::FrameFacts& frame, State& state,
                         const Settings& settings) {
    if (!library.sorter) return;
    PlaylistSorter& sorter = *library.sorter;
    native::shell::PlayerControl& control = state.playback;
    const std::uint64_t read_before = sorter.files_read();
    if (const auto request = control.pending_playlist_order.take()) sorter.apply_order_request(*request, library.playlist);
    const bool was_busy = sorter.is_busy();
    if (sorter.take_sort_results(library.playlist) || was_busy != sorter.is_busy() || read_before != sorter.files_read())
        frame.redraw_owed = true;
    control.playlist_order = sorter.mode();
    if (library.open_first_entry_after_sort && !sorter.is_busy()) {
        library.playlist.current = 0;
        open_current_entry(library, playback, state, settings);
    }
}

void step_playlist_entry(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                         std::int8_t step) {
    playlist::Playlist& list = library.playlist;
    if (step == 0 || list.entries.empty()) return;
    if (list.entries.size() == 1 && browse_folder_for_step(library.drops, playback.media, step)) return;
    if (step < 0) {
        if (list.current == 0) return;
        --list.current;
    } else {
        const control::NextIndex next = next_entry(library, settings.current().library);
        if (!next.proceed) return;
        list.current = next.index;
    }
    open_current_entry(library, playback, state, settings);
}

void resume_from_start_screen(Library& library, playback::Playback& playback, State& state, const Settings& settings) {
    const playlist::Playlist& list = library.playlist;
    if (playback.media.current || list.current >= list.entries.size() || state.loading_overlay.get()) return;
    NUVRA_LOG_INFO(kLogTarget, "playlist: resuming [{}/{}] from the StartScreen", list.current + 1, list.entries.size());
    const std::optional<MediaTime> at = entry_end::resume_position(std::exchange(playback.media.start_screen_memory, std::nullopt),
                                                                   list.entries[list.current].entry_id);
    state.playback.paused = false;  // play was asked for, even if a press meant for the ended file paused it
    open_current_entry(library, playback, state, settings, at);
}

void follow_end_of_entry(Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                         presenter::FrameFacts& frame, State& state, const Settings& settings) {
    playback::end_entry(*playback.media.current);
    playlist::Playlist& list = library.playlist;
    if (!list.entries.empty()) {
        if (const control::NextIndex next = next_entry(library, settings.current().library); next.proceed) {
            list.current = next.index;
            open_current_entry(library, playback, state, settings);
            return;
        }
        NUVRA_LOG_INFO(kLogTarget, "playlist: past its last entry - returning to StartScreen, which keeps the list");
        playback::remember_for_start_screen(playback, list, true);
    } else {
        NUVRA_LOG_INFO(kLogTarget, "EOS without playlist context - returning to StartScreen");
    }
    playback::return_to_start_screen(playback, video, frame, state);
}

}  // namespace nuvra::app::render_loop::library
