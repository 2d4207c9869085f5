// The program's logo on the GPU: the baked 640 x 400 picture as "ui-logo-texture" (sRGB, a full
// mip chain filled on the GPU) with its default view and the trilinear sampler "ui-logo-sampler",
// for the places that show the logo. Made once at start on the render thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"

namespace nuvra::ui {

struct LogoTexture {
    gpu::Sampler sampler;
    gpu::Texture texture;
    gpu::TextureView view;
};

// The baked logo. The error "baked logo PNG invalid: " and the decoder's reason means a broken
// build; GPU errors name the object that could not be made.
Result<LogoTexture> logo_texture_new(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue);
// The same from any PNG (mip count floor(log2(max(width, height))) + 1).
Result<LogoTexture> logo_texture_from_png(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                          std::span<const std::uint8_t> png);

}  // namespace nuvra::ui
