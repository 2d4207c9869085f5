// Handed-in batches, folder browsing and the playlist panel's edits on the render thread.
#include <algorithm>
#include <filesystem>

#include "app/render_loop/control/playlist_steps.h"
#include "app/render_loop/internal/drops.h"
#include "app/render_loop/internal/loop_state.h"
#include "app/render_loop/internal/media.h"
#include "core/url/url.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "playlist/order.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::string file_name_of(const std::string& locator) { return std::filesystem::path(locator).filename().string(); }

// Subtitle files become tracks of the open video; without one the drop is refused with its notice.
void add_subtitle_files(LoopState& loop, std::span<const std::string> paths) {
    subtitle::manager::SubtitleManager* manager = loop.media.current ? loop.media.current->subtitles.get() : nullptr;
    const control::AddSubtitleFile add = [manager](const std::string& path) { manager->open_file(path); };
    control::hand_subtitle_files(manager ? &add : nullptr, paths, loop.state.toast_queue);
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

void take_listing(LoopState& loop, drops::FolderListing listing) {
    const MediaState& m = loop.media;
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
    playlist::Playlist& list = loop.playlist;
    list.entries.clear();
    for (std::string& path : listing.paths) list.entries.push_back(playlist::make_entry(std::move(path)));
    list.current = current;
    ++list.revision;
    NUVRA_LOG_INFO(kLogTarget, "playlist: browsing the folder of '{}' ({} entries)", file_name_of(listing.around),
                   list.entries.size());
    step_playlist_entry(loop, listing.direction);
}

void take_folder_step(LoopState& loop, drops::FolderStep step) {
    if (step.paths.empty()) return;  // no sibling holds media: the list stays
    native::shell::OpenRequest request;
    for (std::string& path : step.paths) request.entries.push_back({std::move(path), false});
    replace_playlist(loop, request);
}

// The shown media's volume grid: a scan's slice is shown.
const load_file::VolumeGrid* shown_volume_grid(const LoopState& loop) {
    if (!loop.media.current) return nullptr;
    const auto& grid = loop.media.current->media.side.volume_grid;
    return grid ? &*grid : nullptr;
}

void read_dropped_segmentation(LoopState& loop, const std::string& locator) {
    const load_file::VolumeGrid* grid = shown_volume_grid(loop);
    if (!grid) return;
    loop.drops.segmentation_scan = loop.media.current->path;
    // A thread that cannot start is logged by the worker; the drop is dropped.
    (void)loop.drops.segmentation_read.start(locator, grid->dims, grid->index_to_patient);
}

void open_dropped_as_itself(LoopState& loop, const std::string& locator) {
    native::shell::OpenRequest request;
    request.entries.push_back({locator, false});
    replace_playlist(loop, request);
}

void take_segmentation_read(LoopState& loop, segmentation_drop::DroppedRead read) {
    if (!loop.media.current || loop.media.current->path != loop.drops.segmentation_scan) {
        NUVRA_LOG_DEBUG(kLogTarget, "volume: discarding the read of '{}': its scan is no longer shown", read.locator);
        return;
    }
    if (!read.outcome) {
        // Its own open tells the user what is wrong with the file.
        NUVRA_LOG_WARN(kLogTarget, "volume: a dropped file could not be read as a segmentation: {}", read.outcome.error().message);
        open_dropped_as_itself(loop, read.locator);
        return;
    }
    if (!*read.outcome) {
        NUVRA_LOG_INFO(kLogTarget, "volume: a dropped segmentation is of another scan, opened as itself");
        open_dropped_as_itself(loop, read.locator);
        return;
    }
    auto segmentation = std::make_shared<const input::volume::Segmentation>(std::move(**read.outcome));
    NUVRA_LOG_INFO_F(kLogTarget, ({{"structures", segmentation->structures.size()}}),
                     "volume: a dropped segmentation lies over the scan");
    ui::toasts::push_toast(loop.state.toast_queue, i18n::tr("toast.segmentation.laid").str(), 0, "segmentation");
    reopen_with_segmentation(loop, std::move(segmentation));
}

void apply_edit(LoopState& loop, const drops::PlaylistEdit& edit) {
    playlist::Playlist& list = loop.playlist;
    if (edit.kind == drops::PlaylistEdit::Kind::TakeOut) {
        const drops::TakeOutResult taken = drops::take_out_entries(list, edit.ids);
        if (taken.removed == 0) return;
        NUVRA_LOG_INFO(kLogTarget, "playlist: took out {} entr(ies), {} left", taken.removed, list.entries.size());
        if (taken.playing_removed && loop.media.current) return_to_start_screen(loop);
        return;
    }
    const std::size_t moved = drops::move_entries(list, edit.ids, edit.row);
    if (moved == 0) return;
    if (loop.playlist_sorter) loop.playlist_sorter->set_playlist_order(playlist::PlaylistOrder::Custom, list);
    NUVRA_LOG_INFO(kLogTarget, "playlist: moved {} entr(ies) by hand; the order is custom now", moved);
}

}  // namespace

void take_handed_in_batch(LoopState& loop, const native::shell::OpenRequest& request) {
    std::vector<std::string> locators;
    for (const auto& entry : request.entries) locators.push_back(entry.text);
    playlist::Playlist& list = loop.playlist;
    const drops::BatchDecision decision = drops::route_batch(
        locators, {.playing = loop.media.current.has_value(), .volume_shown = shown_volume_grid(loop) != nullptr,
                   .list_length = list.entries.size(),
                   .panel = loop.drops.playlist_panel, .point = drop_point_of(request)});
    switch (decision.route) {
        case drops::BatchRoute::SubtitleTrack: add_subtitle_files(loop, locators); return;
        case drops::BatchRoute::Segmentation: read_dropped_segmentation(loop, locators.front()); return;
        case drops::BatchRoute::StereoPair: {
            // The opener composes the pair from its left file.
            native::shell::OpenRequest left;
            left.entries.push_back({drops::stereo_pair_of(locators)->left, true});
            replace_playlist(loop, left);
            return;
        }
        case drops::BatchRoute::NewList: replace_playlist(loop, request); return;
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

bool browse_folder_for_step(LoopState& loop, std::int8_t direction) {
    const MediaState& m = loop.media;
    if (!m.current || url::is_stream_locator(m.current->path)) return false;
    if (loop.drops.folder_worker.is_running()) return true;  // the listing under way takes this step
    (void)loop.drops.folder_worker.start_listing(m.current->path, m.current->open_generation, direction);
    return true;  // a worker that could not start spends the step (logged)
}

void step_to_sibling_folder(LoopState& loop, std::int8_t direction) {
    const playlist::Playlist& list = loop.playlist;
    if (list.current >= list.entries.size() || loop.drops.folder_worker.is_running()) return;
    const std::string& locator = list.entries[list.current].locator;
    if (url::is_stream_locator(locator)) return;
    (void)loop.drops.folder_worker.start_step(locator, direction);
}

void follow_folders_and_playlist_edits(LoopState& loop) {
    if (std::optional<drops::FolderResult> result = loop.drops.folder_worker.take()) {
        if (auto* listing = std::get_if<drops::FolderListing>(&*result)) take_listing(loop, std::move(*listing));
        else take_folder_step(loop, std::get<drops::FolderStep>(std::move(*result)));
        loop.composition.redraw_owed = true;
    }
    if (std::optional<segmentation_drop::DroppedRead> read = loop.drops.segmentation_read.take()) {
        take_segmentation_read(loop, std::move(*read));
        loop.composition.redraw_owed = true;
    }
    for (const drops::PlaylistEdit& edit : std::exchange(loop.drops.edits, {})) {
        apply_edit(loop, edit);
        loop.composition.redraw_owed = true;
    }
}

}  // namespace nuvra::app::render_loop::internal
