// Handed-in files and the playlist's hand edits: each batch of a drop or a second start's
// hand-over goes where its rules say (subtitle tracks of the open video, a segmentation laid over
// the shown scan, a stereo pair, a new list, or into the playing list at the drop row or at its
// end); a single opened file's folder becomes the list when the user steps from it; the step to a
// sibling folder; and the take-out and move requests of the playlist panel. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/render_loop/drops/batch.h"
#include "app/render_loop/drops/folder_worker.h"
#include "app/render_loop/drops/list_edits.h"
#include "app/render_loop/playback/media.h"
#include "app/render_loop/segmentation_drop/segmentation_drop.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::library {

struct DropState {
    drops::FolderWorker folder_worker;  // "folder-browse" or "folder-step", one at a time
    // The playlist panel's list as the UI pass laid it out this frame; none while no panel shows.
    std::optional<drops::PanelGeometry> playlist_panel;
    std::vector<drops::PlaylistEdit> edits;  // left by the UI pass, applied by the playlist phase
    // A dropped volume file being read against the shown scan, and that scan's locator.
    segmentation_drop::SegmentationDrop segmentation_read;
    std::string segmentation_scan;
};

// A step from the single entry of a one-entry list: its folder is listed instead. True when the
// step was taken this way (the listing then steps once it arrives).
bool browse_folder_for_step(DropState& drops, const playback::MediaState& media, std::int8_t direction);

}  // namespace nuvra::app::render_loop::library
