// The line probe: a picture measured row by row and column by column over a region on the GPU,
// read back as one record per row and column (lit-cell count and level sum) for black-bar
// detection, which decodes it (detection::decode_line_probe).
#pragma once

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct LineProbe {
    gpu::BindGroupLayout layout;           // "line-probe-layout"
    gpu::PipelineLayout pipeline_layout;   // "line-probe-pipeline-layout"
    gpu::ComputePipeline pipeline;         // "line-probe"
    gpu::Sampler sampler;                  // "line-probe-sampler"
};

struct LineProbeParams {
    std::array<float, 4> region{0, 0, 1, 1};  // x, y, width, height in the picture
    bool flag = false;                        // measure the largest channel instead of luma
    std::int32_t value = 0;                   // added to the lit threshold
};

// The 48-byte parameter block as words.
std::array<std::uint32_t, 12> line_probe_words(const LineProbeParams& params, std::uint32_t rows, std::uint32_t columns);
std::uint64_t line_probe_bytes(std::uint32_t rows, std::uint32_t columns);

Result<LineProbe> build_line_probe_pipeline(gpu::Device& device);
// Records the probe over `input` (sampled, filterable); the caller copies the returned lines
// buffer ("line-probe-lines", copy source) out and maps it.
Result<gpu::Buffer> draw_line_probe(const LineProbe& probe, gpu::Device& device, const GatedQueue& queue,
                                    gpu::CommandEncoder& encoder, const gpu::TextureView& input, const LineProbeParams& params,
                                    std::uint32_t rows, std::uint32_t columns);

}  // namespace nuvra::video::pipeline::refine
