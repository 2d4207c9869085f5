// The brush passes shared by the chain's per-view brush layers: one layer's job, its recording,
// and the lab guide. Private to the edit chain.
#pragma once

#include "video/pipeline/edit_chain/internal/stages.h"

namespace nuvra::video::pipeline::edit_chain::internal {

struct BrushJob {
    std::uint32_t layer = 0;
    bool clear = true;
    std::vector<DabInstance> instances;
};

// All jobs' dabs in one "edit-brush-dabs" buffer, then one "edit-brush" pass per job (a cleared
// layer keeps its pass even without dabs); the layers' revision grows by one.
Result<void> record_brush_jobs(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, BrushLayers& layers,
                               std::span<const BrushJob> jobs, const gpu::TextureView& guide);
// The lab guide of `picture` at the layers' size.
Result<void> record_lab_guide(ChainState& s, gpu::CommandEncoder& encoder, const gpu::TextureView& picture, Tex& lab,
                              std::uint32_t width, std::uint32_t height);

}  // namespace nuvra::video::pipeline::edit_chain::internal
