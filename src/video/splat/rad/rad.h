// src/video/splat/rad/rad.h: the RAD scene reader. A RAD file is a JSON header and chunks of
// encoded per-node columns; the nodes may form a level-of-detail tree that is cut to the caller's
// splat budget. Runs on the caller's thread; keeps nothing between calls. Log target
// nuvra::video::splat::rad.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::rad {

enum class RadErrorKind : std::uint8_t {
    TooSmall,              // "file is too small to be a .rad"
    UnsupportedVersion,    // "unsupported .rad version {}"
    NotGaussian,           // ".rad holds {}, which is not a Gaussian splat scene"
    HeaderJson,            // ".rad header is not readable JSON: {}"
    ChunkJson,             // ".rad chunk {} is not readable JSON: {}"
    ChunkPastEnd,          // ".rad chunk {} runs past the end of the file"
    ChunkNodesOutOfRange,  // ".rad chunk {} claims nodes {}..+{} of a scene that declares only {}"
    TooManyPrimitives,     // ".rad declares {} primitives, which exceeds the {} this reader accepts"
    ColumnUnreadable,      // ".rad column {} of chunk {} does not decompress: {}"
    UnsupportedEncoding,   // ".rad column {} of chunk {} uses the unsupported encoding {}"
    MissingRange,          // ".rad column {} of chunk {} needs a range its header does not give"
};
using RadError = SplatReadError<RadErrorKind>;

// The scene of a whole ".rad" file. `budget` is the most splats the renderer holds; a
// level-of-detail tree is cut to it, other scenes are read whole.
std::expected<SplatCloud, RadError> read_rad(std::span<const std::uint8_t> file, std::uint64_t budget);

}  // namespace nuvra::video::splat::rad
