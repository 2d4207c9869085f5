// The parameter block a frame or an export actually applies: the wanted block of the edit stack,
// or the neutral one while the original is shown, with the members that only mean something for
// a pair of eyes made neutral for a single picture. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "editor/stack/edit_params.h"

namespace nuvra::video::pipeline::edit_chain {

using editor::stack::EditParams;

// Depth balance, stereo window, alignment, convergence, colour match, warp, swap and orientation
// set to their neutral values; everything else left as it is.
void neutralize_pair_members(EditParams& params);

// The applied block for `eye_count` eyes: with `show_original` the neutral block (keeping the
// wanted orientation when the chain holds a pair); otherwise the wanted block, its pair members
// made neutral for one eye.
EditParams build_edit_params(const EditParams& wanted, bool show_original, std::uint64_t eye_count);

}  // namespace nuvra::video::pipeline::edit_chain
