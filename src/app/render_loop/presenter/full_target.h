// The one pipeline shape of the render loop's own full-target passes: `vs_main` without vertex
// buffers drawing one triangle over the target, a fragment entry, triangle list, no depth, one
// sample, one colour target. Render thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "gpu/gpu.h"

namespace nuvra::app::render_loop::presenter {

Result<gpu::RenderPipeline> full_target_pipeline(gpu::Device& device, std::string_view label,
                                                 const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                                 std::string_view fragment, gpu::Format format,
                                                 std::optional<gpu::BlendState> blend = std::nullopt);

// A pipeline layout over one bind group layout.
Result<gpu::PipelineLayout> layout_over(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& group);

}  // namespace nuvra::app::render_loop::presenter
