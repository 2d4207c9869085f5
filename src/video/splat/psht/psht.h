// src/video/splat/psht/psht.h: the Postshot project reader. A project is a tree of named nodes
// with data blobs; its scene's visible radiance-field objects hold splat models as point tables
// of per-splat columns, with render settings, a crop box and a placement, and a camera object
// may hold the view the project was last looked at. Runs on the caller's thread and fans the
// per-splat work out. Log target nuvra::splat.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat::psht {

enum class PshtErrorKind : std::uint8_t {
    NotProject,       // "file is not a Postshot project"
    IndexOutside,     // "the Postshot project's index lies outside the file"
    MalformedIndex,   // "the Postshot project's index is malformed: {}"
    NoScene,          // "the Postshot project holds no scene"
    NoSplatModel,     // "the Postshot project holds no Gaussian splat model"
    AllHidden,        // "every splat model in the Postshot project is hidden"
    OnlyOtherModels,  // "the Postshot project holds only {} models, which are not Gaussian splats"
    MalformedModel,   // "the Postshot splat model \"{}\" is malformed: {}"
    TooManySplats,    // "the Postshot project declares {} splats, more than the {} this reader accepts"
};
using PshtError = SplatReadError<PshtErrorKind>;

std::expected<SplatCloud, PshtError> read_psht(std::span<const std::uint8_t> file);

}  // namespace nuvra::video::splat::psht
