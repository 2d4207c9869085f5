#include "video/pipeline/edit_chain/params/applied_params.h"

namespace nuvra::video::pipeline::edit_chain {

void neutralize_pair_members(EditParams& params) {
    const EditParams neutral;
    params.depth_balance = neutral.depth_balance;
    params.stereo_window = neutral.stereo_window;
    params.align = neutral.align;
    params.convergence = neutral.convergence;
    params.color_match = neutral.color_match;
    params.warp = neutral.warp;
    params.swap_eyes = neutral.swap_eyes;
    params.orient = neutral.orient;
}

EditParams build_edit_params(const EditParams& wanted, bool show_original, std::uint64_t eye_count) {
    if (show_original) {
        EditParams out;
        if (eye_count != 1) out.orient = wanted.orient;  // a pair keeps each eye's turns and mirror
        return out;
    }
    EditParams out = wanted;
    if (eye_count == 1) neutralize_pair_members(out);
    return out;
}

}  // namespace nuvra::video::pipeline::edit_chain
