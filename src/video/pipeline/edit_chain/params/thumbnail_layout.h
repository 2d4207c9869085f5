// The edit thumbnails' decisions: how the tiles of an atlas are sized and laid out, which
// parameter block each tile develops with, whether the tiles made last are still valid, and the
// chain of reductions from the picture down to a tile. Values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editor/stack/edit_params.h"

namespace nuvra::video::pipeline::edit_chain {

using editor::stack::EditParams;

struct ThumbnailLayout {
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint32_t columns = 1, rows = 1;
    std::uint32_t atlas_width = 0, atlas_height = 0;
};
// n tiles (at least 1) of a picture of `aspect`: together at most 2048 x 2048 pixels, the atlas
// at most 8192 a side.
ThumbnailLayout thumbnail_layout(std::size_t tiles, float aspect);

// The tiles' blocks for a picture of `views` eyes: copies, made neutral in their pair members
// for a single eye; none without a tile list.
std::optional<std::vector<EditParams>> thumbnail_edit_params(const std::optional<std::vector<EditParams>>& tiles,
                                                             std::size_t views);

// What the staleness test reads of the chain.
struct ThumbnailFacts {
    const std::optional<std::vector<EditParams>>* tiles = nullptr;
    std::size_t views = 0;
    bool source_loaded = false;
    bool editing = false, bypass = false, driver_asks = false;
    std::uint64_t source_generation = 0;
    // The first view's depth: whether it has a depth source and that depth's generation.
    bool has_depth = false;
    std::uint64_t depth_generation = 0;
    struct Made {
        std::uint64_t source_generation = 0;
        std::vector<EditParams> blocks;
        bool depth = false;
        std::uint64_t depth_generation = 0;
    };
    const Made* made = nullptr;  // the thumbnails made last, when there are some
};
bool thumbnails_stale(const ThumbnailFacts& facts);

// The sizes of the reduction chain from the picture to a tile: a quarter each step, never below
// the tile, ending at the tile size; one level when the picture is at most four tiles a side.
std::vector<std::array<std::uint32_t, 2>> reduce_chain(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
                                                      std::uint32_t tile_height);

}  // namespace nuvra::video::pipeline::edit_chain
