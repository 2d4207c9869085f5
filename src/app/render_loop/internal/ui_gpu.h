// The GPU objects the UI is drawn with, made once at start: the two per-eye canvases the UI is
// drawn into ("ui-offscreen", with a mip-0 view each, cleared every frame the UI draws), the
// compositor that lays a canvas over the output, the logo's uniform block and pipeline, and the
// backdrop-blur pipelines of glass panels. The UI core records its draws with them; the render
// loop clears the canvases and writes the logo's uniforms. Render thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/render_loop/internal/logo_uniforms.h"
#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"
#include "ui/renderer/backdrop_blur.h"

namespace nuvra::app::render_loop::internal {

// The per-eye UI canvases: a full mip chain each, format of the UI target, at least 1 x 1.
class UiCanvasPair {
public:
    // Keeps the pair at this size and format, making both anew (left first) when either differs.
    Result<void> ensure(gpu::Device& device, gpu::Format format, std::uint32_t width, std::uint32_t height);
    // Records "ui-canvas-clear-left" and "ui-canvas-clear-right": mip 0 of each to transparent black.
    void clear(gpu::CommandEncoder& encoder) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t mip_levels() const { return mip_levels_; }
    gpu::Format format() const { return format_; }
    const gpu::TextureView& view(int eye) const { return eyes_[eye].full; }
    const gpu::TextureView& mip0(int eye) const { return eyes_[eye].mip0; }
    const gpu::Texture& texture(int eye) const { return eyes_[eye].texture; }

private:
    struct Eye {
        gpu::Texture texture;
        gpu::TextureView full, mip0;
    };
    Eye eyes_[2];
    std::uint32_t width_ = 0, height_ = 0, mip_levels_ = 0;
    gpu::Format format_ = gpu::Format::Undefined;
};

// floor(log2(max(width, height))) + 1.
std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height);

struct UiCompositor {
    gpu::BindGroupLayout layout;  // "ui-compositor-bgl"
    gpu::PipelineLayout pipeline_layout;
    gpu::Sampler sampler;
    gpu::Buffer uniforms;         // "ui-compositor-uniforms", 48 bytes
    gpu::Buffer white;            // 16 bytes: 1 / the white scale first
    gpu::RenderPipeline pipeline;
    float white_scale = 1.0f;
};

struct UiLogo {
    gpu::Buffer uniforms;  // "ui-logo-uniforms", 80 bytes
    gpu::BindGroupLayout layout;
    gpu::PipelineLayout pipeline_layout;
    gpu::RenderPipeline pipeline;
};

struct UiGpuResources {
    UiCanvasPair canvases;
    UiLogo logo;
    std::optional<UiCompositor> compositor;  // made after the first frame
    std::optional<ui::BackdropBlur> backdrop;  // none while the surface cannot be copied from
    bool holds_hdr = false;
};

// The canvases at the window's size and the logo's uniform buffer and pipeline: what the first
// frame needs.
Result<UiGpuResources> create_ui_canvas_and_logo(gpu::Device& device, gpu::Format format, std::uint32_t width,
                                                 std::uint32_t height, bool holds_hdr);
// The compositor (whose shader knows whether the surface carries light) and, unless
// `backdrop_off`, the backdrop blur.
Result<void> create_ui_pipelines(UiGpuResources& ui, gpu::Device& device, gpu::Format format, float white_scale,
                                 bool backdrop_off);

// Writes the logo's 80-byte block through the queue (raising its pending-writes mark); whether
// the logo is drawn.
bool write_logo_uniforms(const UiLogo& logo, const gpu::queue_gate::GatedQueue& queue, const LogoPlacement& placement);

// Records "ui-composite": the left canvas laid over the whole of `target` (premultiplied), the
// window showing one picture.
Result<void> composite_ui(const UiGpuResources& ui, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                          gpu::CommandEncoder& encoder, const gpu::TextureView& target);

// The compositor's white scale: the value given when positive and finite, else 1.0.
float ui_white_scale(float requested);
// Writes 1 / the white scale into the compositor's 16-byte uniform.
void write_compositor_white(UiCompositor& compositor, const gpu::queue_gate::GatedQueue& queue, float white_scale);

}  // namespace nuvra::app::render_loop::internal
