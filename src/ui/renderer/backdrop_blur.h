// The frosted backdrop of glass panels: once per frame, before the UI passes, the frame as drawn
// so far is copied into a capture texture, halved twice and blurred with a separable 13-tap
// Gaussian; the renderer binds the result as the backdrop its glass panels show. With the eyes
// packed side by side or one above the other no tap crosses from one eye into the other.
// Render thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"

namespace nuvra::ui {

// The capture at W x H = the frame's size (each at least 1), then two halvings (integer, at least 1).
struct BlurSizes {
    std::uint32_t width = 1, height = 1, half_width = 1, half_height = 1, level_width = 1, level_height = 1;
    bool operator==(const BlurSizes&) const = default;
};
BlurSizes blur_sizes(std::uint32_t width, std::uint32_t height);

// 1 a vertical seam (packings 0 and 6), 2 a horizontal one (packing 1), else 0; 0 when not packed.
std::uint8_t blur_seam_mode(std::uint32_t packing, bool is_packed);

// The Gaussian's weights for offsets 0..6 (each side), summing to 1 over -6..6, with sigma found
// by 40 bisection steps so that the truncated kernel's variance is 2.219973 squared.
std::array<float, 7> blur_kernel();

// The 64-byte parameter block of one pass.
std::array<std::byte, 64> blur_params_bytes(float texel_x, float texel_y, float direction_x, float direction_y,
                                            std::uint8_t seam, const std::array<float, 7>& kernel);

class BackdropBlur {
public:
    // The parameter buffers, bind-group layout, sampler, pipeline layout and pipelines for frames
    // of `format`; the textures wait for the first run.
    static Result<BackdropBlur> create(gpu::Device& device, gpu::Format format);
    // Pipelines for frames of another format; the textures are made anew at the next run.
    Result<void> rebuild_pipelines(gpu::Device& device, gpu::Format format);

    // Records the copy of `source` (mip 0, `width` x `height`) and the four passes
    // "ui-backdrop-blur-pass" into `encoder`.
    Result<void> run(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                     gpu::CommandEncoder& encoder, const gpu::Texture& source, std::uint32_t width,
                     std::uint32_t height, std::uint32_t packing, bool is_packed);

    // The blurred backdrop (none before the first run) and a count of the times the textures
    // were made (views handed out before a change of it are stale).
    const gpu::TextureView* result() const { return has_textures_ ? &views_[2] : nullptr; }
    std::uint32_t generation() const { return generation_; }
    const BlurSizes& sizes() const { return sizes_; }
    std::uint8_t seam_mode() const { return seam_; }

private:
    void write_params(const gpu::queue_gate::GatedQueue& queue);

    std::array<gpu::Buffer, 4> params_;
    gpu::BindGroupLayout layout_;
    gpu::Sampler sampler_;
    gpu::PipelineLayout pipeline_layout_;
    gpu::RenderPipeline downsample_, gaussian_;
    std::array<float, 7> kernel_{};
    std::array<gpu::Texture, 4> textures_;  // capture, half, level, level-h
    std::array<gpu::TextureView, 4> views_;
    std::array<gpu::BindGroup, 4> groups_;
    BlurSizes sizes_;
    bool has_textures_ = false;
    gpu::Format format_ = gpu::Format::Undefined;
    std::uint32_t generation_ = 0;
    std::uint8_t seam_ = 0;
};

}  // namespace nuvra::ui
