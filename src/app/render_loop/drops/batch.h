// Where one handed-in batch goes: the locators of a drop or a second start's hand-over, judged by
// their names and by what is on screen. The first rule that fits takes the whole batch: subtitle
// files for the open video, one volume file dropped on a shown volume (read as a segmentation of
// it), two pictures named as the eyes of one stereo picture, else the
// playlist (a new list, an insertion at the drop row of the open
// playlist panel, or an append). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nuvra::app::render_loop::drops {

// Rows of the playlist panel's list, in logical pixels.
inline constexpr float kPlaylistRowHeight = 54.0f;

// The playlist panel's list as the UI pass last laid it out (logical pixels).
struct PanelGeometry {
    bool open = false;
    float left = 0, top = 0, width = 0, height = 0;
    float scroll = 0;  // how far the list is scrolled down
    float row_height = kPlaylistRowHeight;
};

struct DropPoint {
    float x = 0, y = 0;  // logical pixels in the window
};

// The row a drop at `point` inserts at: floor((y - top + scroll) / row height), at most the list's
// length. None when the panel is closed or the point lies outside its list.
std::optional<std::size_t> drop_row(const PanelGeometry& panel, DropPoint point, std::size_t list_length);

enum class BatchRoute : std::uint8_t {
    SubtitleTrack,  // every file a subtitle file: tracks of the open video
    Segmentation,   // one volume file while a volume is shown: laid over it when it fits its grid
    StereoPair,     // two pictures, left and right eye of one picture
    NewList,        // the batch replaces the playlist and its first entry opens
    InsertAt,       // into the playing list at `row`
    Append,         // at the end of the playing list
};

struct BatchContext {
    bool playing = false;              // something is open
    bool volume_shown = false;         // what is open is a slice of a volume
    std::size_t list_length = 0;
    std::optional<PanelGeometry> panel;
    std::optional<DropPoint> point;    // none for a hand-over
};

struct BatchDecision {
    BatchRoute route = BatchRoute::NewList;
    std::size_t row = 0;  // InsertAt only
    bool operator==(const BatchDecision&) const = default;
};

BatchDecision route_batch(std::span<const std::string> locators, const BatchContext& context);

// The two files of a two-file stereo picture, left eye first: exactly two pictures whose names
// are the same apart from an eye suffix, each the other's partner. None otherwise.
struct EyePair {
    std::string left, right;
};
std::optional<EyePair> stereo_pair_of(std::span<const std::string> locators);

}  // namespace nuvra::app::render_loop::drops
