// The map resampler: carries a history texture over to a new map size, each destination texel
// taking the source at the same relative position, its channels scaled by four multipliers.
#pragma once

#include <array>

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

struct MapResampler {
    StageTexture dummy;             // "map-resample-dummy"
    gpu::BindGroupLayout layout;    // "map-resample"
    gpu::ComputePipeline pipeline;  // "resample"
};

Result<MapResampler> build_map_resampler(gpu::Device& device);

// Records one "map-resample" pass from `source` into `destination` (Rgba16Float with storage
// use). No timestamps: a resample happens only on a size change.
Result<void> resample_map(const MapResampler& resampler, gpu::Device& device, const GatedQueue& queue,
                          gpu::CommandEncoder& encoder, const StageTexture& source, const StageTexture& destination,
                          std::array<float, 4> multipliers);

}  // namespace nuvra::video::pipeline::refine
