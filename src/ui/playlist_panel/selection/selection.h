// The playlist panel's multiple selection (a set of entry ids with the anchor of range selections
// and the entry clicked last) and the test whether a file name is a still picture, which the
// panel and the render loop's picture stepping use. Pure values; one owner thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nuvra::ui::playlist_panel {

struct PlaylistSelection {
    std::unordered_set<std::uint64_t> selected;  // entry ids
    std::uint64_t anchor_id = 0;                 // where a range selection starts; 0 = none
    std::uint64_t focus_id = 0;                  // the entry clicked last
    std::uint64_t focus_index = 0;               // its position when it was clicked
};

// Adds or removes the entry at `index` of the playlist (given by its entries' ids) and makes it
// the anchor and the focus, also after a removal. An index past the end changes nothing.
void selection_toggle(PlaylistSelection& selection, std::span<const std::uint64_t> entry_ids, std::size_t index);

// The selected ids in no particular order (callers look them up in the playlist for its order).
std::vector<std::uint64_t> selection_ids(const PlaylistSelection& selection);

// True for the extensions of still pictures and camera RAW files the program opens, compared in
// ASCII lower case; GIF counts as no still picture (it may move).
bool image_extension_known(std::string_view path);

}  // namespace nuvra::ui::playlist_panel
