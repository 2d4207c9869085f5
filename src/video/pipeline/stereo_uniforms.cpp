#include "video/pipeline/stereo_uniforms.h"

#include <algorithm>
#include <cmath>

namespace nuvra::video::pipeline {
namespace {

// The side-by-side and top-and-bottom modes place the view rectangle inside each eye.
bool composes_view_rect(settings::ViewMode mode) { return mode >= settings::ViewMode::SbsHalf && mode <= settings::ViewMode::TbFull; }

EyeSourceRect compose(EyeSourceRect eye, const ViewRect& view) {
    return {eye.scale_x * view.width, eye.scale_y * view.height, eye.offset_x + eye.scale_x * view.offset_x,
            eye.offset_y + eye.scale_y * view.offset_y};
}

}  // namespace

void write_stereo_shift_uniforms(StereoUniformState& state, StereoShiftPair pair, const GatedQueue& queue) {
    if (pair.shift == state.last_written_shift.shift && pair.inset == state.last_written_shift.inset) return;
    state.last_written_shift = pair;
    const float bytes[2] = {pair.shift, pair.inset};
    for (std::size_t i = 0; i < 4; ++i)  // the mono block keeps its zero pair
        if (state.packing_uniforms[i]) queue.write_buffer(*state.packing_uniforms[i], 0, std::as_bytes(std::span(bytes)));
}

std::uint32_t stereo_split_rows(const StereoUniformState& state) {
    double rows = state.input_height;
    if (!composes_view_rect(state.view_mode)) rows *= state.view_rect.height;
    const double rounded = std::round(rows);  // halves away from zero
    return rounded < 1 ? 1u : static_cast<std::uint32_t>(std::min(rounded, 4294967295.0));
}

void write_stereo_split_uniforms(const StereoUniformState& state, const EyeSourceRectFn& eye_source_rect,
                                 const GatedQueue& queue) {
    if (settings::made_from_depth(state.view_mode)) return;
    const std::uint32_t rows = stereo_split_rows(state);
    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        EyeSourceRect rect = eye_source_rect(state.view_mode, eye, state.eye_offsets[0], state.eye_offsets[1], rows);
        if (composes_view_rect(state.view_mode)) rect = compose(rect, state.view_rect);
        const float record[4] = {rect.scale_x, rect.scale_y, rect.offset_x, rect.offset_y};
        if (state.split_uniforms[eye])
            queue.write_buffer(*state.split_uniforms[eye], 0, std::as_bytes(std::span(record)));
    }
}

}  // namespace nuvra::video::pipeline
