// Handed-in batches, folder browsing and the playlist panel's edits on the render thread.
#include <algorithm>
#include <filesystem>

#include "app/render_loop/control/playlist_steps.h"
#include "app/render_loop/library/drops_phase.h"
#include "app/render_loop/library/opening.h"
#include "core/url/url.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "playlist/order.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::library {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

using State = native::shell::SharedWindowState;
using Settings = control::SettingsInForce;

std::string file_name_of(const std::string& locator) { return std::filesystem::path(locator).filename().string(); }

// Subtitle files become tracks of the open video; without one the drop is refused with its notice.
void add_subtitle_files(const playback::MediaState& media, State& state, std::span<const std::string> paths) {
    subtitle::manager::SubtitleManager* manager = media.current ? media.current->subtitles.get() : nullptr;
    const control::AddSubtitleFile add = [manager](const std::string& path) { manager->open_file(path); };
    control::hand_subtitle_files(manager ? &add : nullptr, paths, state.toast_queue);
}

// The batch's entries for the playing list; a folder's files in natural order of their names.
std::vector<playlist::PlaylistEntry> entries_of(const native::shell::OpenRequest& request) {
    std::vector<std::string> locators = handed_in_locators(request);
    if (locators.size() != request.entries.size())
        std::ranges::stable_sort(locators, [](const std::string& a, const std::string& b) {
            return playlist::natural_compare(a, b) < 0;
        });
    std::vector<playlist::PlaylistEntry> entries;
    for (std::string& locator : locators) entries.push_back(playlist::make_entry(std::move(locator)));
    return entries;
}

std::optional<drops::DropPoint> drop_point_of(const native::shell::OpenRequest& request) {
    if (!request.drop_point) return std::nullopt;
    return drops::DropPoint{static_cast<float>(request.drop_point->x), static_cast<float>(request.drop_point->y)};
}

void take_listing(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                  drops::FolderListing listing) {
    const playback::MediaState& m = playback.media;
    const drops::ListingFit fit =
        drops::listing_fit(listing, m.current ? std::optional(m.current->path) : std::nullopt, m.latest_dispatched);
    if (fit == drops::ListingFit::Stale) {
        NUVRA_LOG_DEBUG(kLogTarget, "playlist: discarding a folder listing around '{}' that no longer fits the open file",
                        listing.around);
        return;
    }
    if (fit == drops::ListingFit::NoNeighbour) {
        NUVRA_LOG_DEBUG(kLogTarget, "playlist: '{}' has no neighbor in its folder to step to", listing.around);
        return;
    }
    const auto at = std::ranges::find(listing.paths, listing.file);
    if (at == listing.paths.end()) return;  // the listing always holds the open file; nothing to step from otherwise
    const std::size_t current = static_cast<std::size_t>(at - listing.paths.begin());
    *at = listing.around;  // the open file keeps playing under its own name, now as an entry of its folder
    playlist::Playlist& list = library.playlist;
    list.entries.clear();
    for (std::string& path : listing.paths) list.entries.push_back(playlist::make_entry(std::move(path)));
    list.current = current;
    ++list.revision;
    NUVRA_LOG_INFO(kLogTarget, "playlist: browsing the folder of '{}' ({} entries)", file_name_of(listing.around),
                   list.entries.size());
    step_playlist_entry(library, playback, state, settings, listing.direction);
}

void take_folder_step(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                      drops::FolderStep step) {
    if (step.paths.empty()) return;  // no sibling holds media: the list stays
    native::shell::OpenRequest request;
    for (std::string& path : step.paths) request.entries.push_back({std::move(path), false});
    replace_playlist(library, playback, state, settings, request);
}

// The shown media's volume grid: a scan's slice is shown.
const load_file::VolumeGrid* shown_volume_grid(const playback::MediaState& media) {
    if (!media.current) return nullptr;
    const auto& grid = media.current->media.side.volume_grid;
    return grid ? &*grid : nullptr;
}

void read_dropped_segmentation(DropState& drops, const playback::MediaState& media, const std::string& locator) {
    const load_file::VolumeGrid* grid = shown_volume_grid(media);
    if (!grid) return;
    drops.segmentation_scan = media.current->path;
    // A thread that cannot start is logged by the worker; the drop is dropped.
    (void)drops.segmentation_read.start(locator, grid->dims, grid->index_to_patient);
}

void open_dropped_as_itself(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                            const std::string& locator) {
    native::shell::OpenRequest request;
    request.entries.push_back({locator, false});
    replace_playlist(library, playback, state, settings, request);
}

void take_segmentation_read(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                            segmentation_drop::DroppedRead read) {
    const playback::MediaState& m = playback.media;
    if (!m.current || m.current->path != library.drops.segmentation_scan) {
        NUVRA_LOG_DEBUG(kLogTarget, "volume: discarding the read of '{}': its scan is no longer shown", read.locator);
        return;
    }
    if (!read.outcome) {
        // Its own open tells the user what is wrong with the file.
        NUVRA_LOG_WARN(kLogTarget, "volume: a dropped file could not be read as a segmentation: {}", read.outcome.error().message);
        open_dropped_as_itself(library, playback, state, settings, read.locator);
        return;
    }
    if (!*read.outcome) {
        NUVRA_LOG_INFO(kLogTarget, "volume: a dropped segmentation is of another scan, opened as itself");
        open_dropped_as_itself(library, playback, state, settings, read.locator);
        return;
    }
    auto segmentation = std::make_shared<const input::volume::Segmentation>(std::move(**read.outcome));
    NUVRA_LOG_INFO_F(kLogTarget, ({{"structures", segmentation->structures.size()}}),
                     "volume: a dropped segmentation lies over the scan");
    ui::toasts::push_toast(state.toast_queue, i18n::tr("toast.segmentation.laid").str(), 0, "segmentation");
    playback::reopen_with_segmentation(playback, state, settings, std::move(segmentation));
}

void apply_edit(Library& library, playback::Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                State& state, const drops::PlaylistEdit& edit) {
    playlist::Playlist& list = library.playlist;
    if (edit.kind == drops::PlaylistEdit::Kind::TakeOut) {
        const drops::TakeOutResult taken = drops::take_out_entries(list, edit.ids);
        if (taken.removed == 0) return;
        NUVRA_LOG_INFO(kLogTarget, "playlist: took out {} entr(ies), {} left", taken.removed, list.entries.size());
        if (taken.playing_removed && playback.media.current) playback::return_to_start_screen(playback, video, frame, state);
        return;
    }
    const std::size_t moved = drops::move_entries(list, edit.ids, edit.row);
    if (moved == 0) return;
    if (library.sorter) library.sorter->set_playlist_order(playlist::PlaylistOrder::Custom, list);
    NUVRA_LOG_INFO(kLogTarget, "playlist: moved {} entr(ies) by hand; the order is custom now", moved);
}

}  // namespace

void take_handed_in_batch(Library& library, playback::Playback& playback, State& state, const Settings& settings,
                          const native::shell::OpenRequest& request) {
    std::vector<std::string> locators;
    for (const auto& entry : request.entries) locators.push_back(entry.text);
    playlist::Playlist& list = library.playlist;
    const playback::MediaState& m = playback.media;
    const drops::BatchDecision decision = drops::route_batch(
        locators, {.playing = m.current.has_value(), .volume_shown = shown_volume_grid(m) != nullptr,
                   .list_length = list.entries.size(),
                   .panel = library.drops.playlist_panel, .point = drop_point_of(request)});
    switch (decision.route) {
        case drops::BatchRoute::SubtitleTrack: add_subtitle_files(m, state, locators); return;
        case drops::BatchRoute::Segmentation: read_dropped_segmentation(library.drops, m, locators.front()); return;
        case drops::BatchRoute::StereoPair: {
            // The opener composes the pair from its left file.
            native::shell::OpenRequest left;
            left.entries.push_back({drops::stereo_pair_of(locators)->left, true});
            replace_playlist(library, playback, state, settings, left);
            return;
        }
        case drops::BatchRoute::NewList: replace_playlist(library, playback, state, settings, request); return;
        case drops::BatchRoute::InsertAt: {
            std::vector<playlist::PlaylistEntry> entries = entries_of(request);
            const std::size_t count = entries.size();
            const std::size_t row = drops::insert_entries(list, decision.row, std::move(entries));
            NUVRA_LOG_INFO(kLogTarget, "playlist: dropped {} entr(ies) in at {} (total: {})", count, row, list.entries.size());
            return;
        }
        case drops::BatchRoute::Append: {
            std::vector<playlist::PlaylistEntry> entries = entries_of(request);
            const std::size_t count = entries.size();
            drops::insert_entries(list, list.entries.size(), std::move(entries));
            NUVRA_LOG_INFO(kLogTarget, "playlist: appended {} entry/entries (total: {})", count, list.entries.size());
            return;
        }
    }
}

bool browse_folder_for_step(DropState& drops, const playback::MediaState& m, std::int8_t direction) {
    if (!m.current || url::is_stream_locator(m.current->path)) return false;
    if (drops.folder_worker.is_running()) return true;  // the listing under way takes this step
    (void)drops.folder_worker.start_listing(m.current->path, m.current->open_generation, direction);
    return true;  // a worker that could not start spends the step (logged)
}

void step_to_sibling_folder(Library& library, std::int8_t direction) {
    const playlist::Playlist& list = library.playlist;
    if (list.current >= list.entries.size() || library.drops.folder_worker.is_running()) return;
    const std::string& locator = list.entries[list.current].locator;
    if (url::is_stream_locator(locator)) return;
    (void)library.drops.folder_worker.start_step(locator, direction);
}

void follow_folders_and_playlist_edits(Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                                       presenter::FrameFacts& frame, State& state, const Settings& settings) {
    if (std::optional<drops::FolderResult> result = library.drops.folder_worker.take()) {
        if (auto* listing = std::get_if<drops::FolderListing>(&*result))
            take_listing(library, playback, state, settings, std::move(*listing));
        else
            take_folder_step(library, playback, state, settings, std::get<drops::FolderStep>(std::move(*result)));
        frame.redraw_owed = true;
    }
    if (std::optional<segmentation_drop::DroppedRead> read = library.drops.segmentation_read.take()) {
        take_segmentation_read(library, playback, state, settings, std::move(*read));
        frame.redraw_owed = true;
    }
    for (const drops::PlaylistEdit& edit : std::exchange(library.drops.edits, {})) {
        apply_edit(library, playback, video, frame, state, edit);
        frame.redraw_owed = true;
    }
}

}  // namespace nuvra::app::render_loop::library
