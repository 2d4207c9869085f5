// Line correction: depth edges straightened along the straight lines of the picture, from the
// line segments found beside each depth inference and the guide's structure tensor. This holds
// the stage object (pipelines, shared buffers, the bind-group maker of its steps).
#pragma once

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

inline constexpr std::uint32_t kMostSegmentPieces = 16384;

// One recorded step: three inputs, an output, its parameter slot and a storage buffer of its own.
struct LineCorrectionStep {
    std::string_view entry;
    std::array<const gpu::TextureView*, 3> inputs{};  // null: the dummy
    const gpu::TextureView* output = nullptr;
    std::uint32_t slot = 0;
    const gpu::Buffer* storage = nullptr;              // null: the stage's spare buffer
    std::uint32_t groups_x = 1, groups_y = 1;
};

struct LineCorrectionStage {
    gpu::BindGroupLayout layout;  // "line-correction", two storage buffers
    gpu::PipelineMap pipelines;
    gpu::BindGroupLayout out_layout;  // "line-correction-out"
    gpu::ComputePipeline out;         // "correct_out"
    gpu::Buffer out_uniform;          // "line-correction-out", 16 bytes
    StageTexture dummy;               // "line-correction-dummy"
    gpu::Buffer segments;             // "line-correction-segments", 262,144 bytes
    gpu::Buffer spare;                // "line-correction-spare": the storage of steps without their own
    ParamPool pool{"line-correction"};
    BindGroupCache cache;
    gpu::BindGroup out_group;
    std::array<std::uint64_t, 3> out_key{};
    LineCorrection last_mode = LineCorrection::Off;  // the mode of the last run
    std::uint32_t last_pieces = 0;
    bool logged_pieces = false;
};

// What the bind-group maker needs of the stage.
struct LineCorrectionContext {
    gpu::Device& device;
    const gpu::BindGroupLayout& layout;
    const ParamPool& pool;
    const gpu::Buffer& segments;
    const gpu::Buffer& spare;
    const gpu::TextureView& dummy;
};

Result<LineCorrectionStage> build_line_correction_pipelines(gpu::Device& device);
// The step's "line-correction" bind group; a slot outside the pool is a programming error.
Result<gpu::BindGroup> make_line_correction_bind_group(const LineCorrectionContext& context, const LineCorrectionStep& step);

// A segment in normalised picture coordinates cut into pieces of texels of a w x h map: ends at
// (x w - 0.5, y h - 0.5); shorter than 6 texels gives none, longer ones ceil(length / 760) equal
// pieces; at most `room` pieces are appended.
void cut_segment(std::array<float, 4> segment, std::uint32_t width, std::uint32_t height, std::uint32_t room,
                 std::vector<std::array<float, 4>>& pieces);

}  // namespace nuvra::video::pipeline::refine
