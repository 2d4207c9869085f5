// The small per-eye uniforms of a stereo picture. The stereo shift pair (shift, inset) sits at
// byte 0 of the uniform blocks of the four stereo output packings and is written only when it
// changed; the stereo split gives each eye its sub-rectangle of the packed source picture. Both write through the render loop's gated queue, which marks writes
// pending. Depends on gpu and the queue gate. Called by the thread that owns the video pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "gpu/queue_gate/queue_gate.h"
#include "gpu/resources.h"
#include "settings/view_mode.h"

namespace nuvra::video::pipeline {

using gpu::queue_gate::GatedQueue;

struct ViewRect {
    float offset_x = 0, offset_y = 0, width = 1, height = 1;  // fractions of the picture
};

struct StereoShiftPair {
    float shift = 0;
    float inset = 0;
};

// Where one eye samples the source: source = offset + scale * eye position (16 bytes as written).
struct EyeSourceRect {
    float scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
};

// The eye's rectangle of the packed picture for a view mode, an eye (0 or 1), the two eye
// offsets (picture rows) and the row count.
using EyeSourceRectFn = std::function<EyeSourceRect(settings::ViewMode view_mode, std::uint32_t eye, std::int32_t first_offset,
                                                    std::int32_t second_offset, std::uint32_t rows)>;

// The video pipeline's fields that the two writers read and write.
struct StereoUniformState {
    settings::ViewMode view_mode = settings::ViewMode::TwoD;  // the modes made from depth are not split
    ViewRect view_rect;
    std::array<std::int32_t, 2> eye_offsets{};
    std::uint32_t input_height = 0;       // rows of the pipeline's input picture
    StereoShiftPair last_written_shift;
    std::array<const gpu::Buffer*, 5> packing_uniforms{};  // "sbs", "tb", "anaglyph", "interleaved", "mono"
    std::array<const gpu::Buffer*, 2> split_uniforms{};    // "stereo-split-uniform-left", "...-right"
};

// Writes `pair` at byte 0 of the "sbs", "tb", "anaglyph" and "interleaved" blocks (not "mono")
// unless it equals the last written pair (a NaN never does), and remembers it.
void write_stereo_shift_uniforms(StereoUniformState& state, StereoShiftPair pair, const GatedQueue& queue);

// Writes both eyes' rectangles, eye 0 to the left uniform and eye 1 to the right one; nothing in
// view modes 1 and 7. In modes 2 to 5 the view rectangle is composed into each eye's rectangle.
void write_stereo_split_uniforms(const StereoUniformState& state, const EyeSourceRectFn& eye_source_rect,
                                 const GatedQueue& queue);

// The rows handed to eye_source_rect: the input height, times the view rectangle's height
// outside modes 2 to 5, rounded half away from zero, at least 1.
std::uint32_t stereo_split_rows(const StereoUniformState& state);

}  // namespace nuvra::video::pipeline
