#include <cmath>

#include "editor/stack/edit_op.h"

namespace nuvra::editor::stack {

bool warp_grid_displaced(const WarpParams& warp) {
    for (const auto& pair : warp.disp)
        for (float v : pair)
            if (v != 0.0f) return true;  // a NaN is not 0 either
    return false;
}

bool warp_is_neutral(const WarpParams& warp) {
    if (warp_grid_displaced(warp)) return false;
    for (const AssistPoint& assist : warp.assists) {
        if (assist.radius > 0 && (assist.shift[0] != 0.0f || assist.shift[1] != 0.0f)) return false;
    }
    return true;
}

bool op_is_neutral(const EditOp& op) {
    switch (op_kind(op)) {
        case OpKind::SwapEyes: return false;  // its presence is the edit
        case OpKind::Local: return std::get<LocalStack>(op).adjustments.empty();
        case OpKind::Depth: return std::get<DepthStack>(op).strokes.empty();
        case OpKind::Warp: return warp_is_neutral(std::get<WarpParams>(op));
        default: break;
    }
    // Every other kind is neutral exactly at its defaults; == compares floats as floats, so a NaN
    // never matches and −0 counts as 0.
    return std::visit([](const auto& params) { return params == std::decay_t<decltype(params)>{}; }, op);
}

}  // namespace nuvra::editor::stack
