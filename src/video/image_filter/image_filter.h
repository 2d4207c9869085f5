// src/video/image_filter/image_filter.h: the colour stage of the video pipeline. One compute pass
// turns the converted picture into the filtered one with the user's picture settings (exposure,
// white balance, gamma, contrast, highlights, shadows, saturation), one colour look-up table (a
// built-in look, the identity, or a colour-vision correction) and, for high-dynamic-range
// pictures, a peak measurement that adapts the tone mapping. Depends on gpu, the queue gate, color
// and settings. The thread that owns the pipeline is the only caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/pass_timer.h"
#include "gpu/queue_gate/queue_gate.h"
#include "settings/image_settings.h"

namespace nuvra::video::image_filter {

using settings::ImageFilterPreset;
using gpu::queue_gate::GatedQueue;

// The per-frame request, compared field by field (a NaN never equals).
struct ImageFilterParams {
    float exposure = 0.0f;       // -2 .. 2 stops
    float temperature = 0.0f;    // -1 .. 1
    float tint = 0.0f;           // -1 .. 1
    float gamma = 1.0f;          // 0.5 .. 2
    float contrast = 0.0f;       // -1 .. 1
    float highlights = 0.0f;     // -1 .. 1
    float shadows = 0.0f;        // -1 .. 1
    float saturation = 0.0f;     // -1 .. 1
    float lut_intensity = 1.0f;  // 0 .. 1
    ImageFilterPreset preset = ImageFilterPreset::None;
    // The display curve assumed when a high-dynamic-range picture is shown on a standard screen.
    settings::HdrDecodeCurve hdr_decode = settings::HdrDecodeCurve::Power22;
};
bool params_equal(const ImageFilterParams& a, const ImageFilterParams& b);
// The record of an image profile (its values are clamped by the settings store when read).
ImageFilterParams params_from_settings(const settings::ImageSettings& settings);

// The name used in LUT labels and log lines ("None", "BleachBypass", ...).
std::string_view preset_name(ImageFilterPreset preset);

// What the presentation and the picture tell the filter.
struct FilterContext {
    float headroom = 1.0f;          // the presentation's peak over its white, at least 1
    float white_nits = 100.0f;      // the presentation's white
    std::uint8_t range_kind = 0;    // 0 standard range; 1 high dynamic range; 2 the full 10,000-nit range
    bool is_standard_range = true;  // the presentation is standard range
    float content_peak_nits = 100.0f;  // the picture's peak (at most 1000)
    bool has_peak = false;          // the picture's transfer is PQ, HLG or scaled linear light
};

// The 112-byte block of "image-filter-uniform" for a request, its context and the LUT size.
using UniformBlock = std::array<std::byte, 112>;
UniformBlock filter_uniform_block(const ImageFilterParams& params, const FilterContext& context, std::uint32_t lut_size);

// Whether the peak measurement runs: a peak-carrying picture not already within 1,000 nits of
// headroom.
bool is_peak_adaptive(const FilterContext& context);
// Whether a frame needs no filter pass at all (the converted picture is already the filtered one).
bool is_bypassed(const ImageFilterParams& params, const FilterContext& context, bool is_editing);

// A built-in look's table: u32 N, then N^3 entries of three f32 (red fastest), on display-encoded
// (sRGB) values. Empty for presets without a built-in table.
std::vector<std::byte> builtin_lut_table(ImageFilterPreset preset);
// The RGBA texels of a table, or none when it is not a valid table (2 <= N <= 256, exact length).
struct LutTexels {
    std::uint32_t size = 0;
    std::vector<float> texels;
};
std::optional<LutTexels> parse_lut_table(std::span<const std::byte> table);

// The GPU side: the filter and peak passes with their LUT, uniforms and state.
class ImageFilter {
public:
    ImageFilter() = default;
    ImageFilter(ImageFilter&&) noexcept = default;
    ImageFilter& operator=(ImageFilter&&) noexcept = default;
    ~ImageFilter() = default;

    // Builds the passes ("image-filter-*"), the identity LUT and the zeroed peak state, then
    // writes the neutral request.
    static Result<ImageFilter> create(gpu::Device& device, const GatedQueue& queue, const FilterContext& context);

    // (Re)binds the pass to its input ("pipeline-color") and output ("pipeline-filtered-color").
    Result<void> bind(gpu::Device& device, const gpu::TextureView& input, const gpu::TextureView& output);

    // Once per frame: loads the LUT of the request's preset when it changed, rewrites the uniform
    // when any field changed. A built-in table that is not valid logs "failed to parse LUT for
    // preset {}; falling back to identity" and loads the identity.
    void apply(gpu::Device& device, const GatedQueue& queue, const ImageFilterParams& params);

    // Takes new context values and rewrites the uniform when they changed.
    void set_context(const GatedQueue& queue, const FilterContext& context);
    const FilterContext& context() const { return context_; }
    const ImageFilterParams& params() const { return params_; }
    // Grows with every LUT or request change.
    std::uint64_t generation() const { return generation_; }
    std::uint32_t lut_size() const { return lut_size_; }
    ImageFilterPreset loaded_preset() const { return loaded_; }

    // Clears the peak measurement (8,224 zero bytes) so that the next one starts afresh.
    void reset_peak(const GatedQueue& queue);

    // The passes over a picture of `width` x `height`: the peak measurement ("image-filter-peak")
    // when it is adaptive, then the filter ("image-filter"). `uniform_generation` (the pipeline's)
    // restarts the measurement when the picture's setting changed since the last one.
    void record(gpu::CommandEncoder& encoder, const GatedQueue& queue, std::uint32_t width, std::uint32_t height,
                std::uint64_t uniform_generation, gpu::GpuPassTimer* timer);

private:
    void load_lut(gpu::Device& device, const GatedQueue& queue, ImageFilterPreset preset);
    void write_uniform(const GatedQueue& queue);
    Result<void> rebuild_groups(gpu::Device& device);

    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    gpu::Buffer uniform_;
    gpu::Sampler lut_sampler_;
    gpu::Texture lut_;
    gpu::TextureView lut_view_;
    std::uint32_t lut_size_ = 2;
    ImageFilterPreset loaded_ = ImageFilterPreset::None;
    gpu::BindGroupLayout peak_layout_;
    gpu::ComputePipeline peak_measure_;
    gpu::ComputePipeline peak_settle_;
    gpu::Buffer peak_state_;
    gpu::Buffer peak_params_;
    const gpu::TextureView* input_ = nullptr;
    const gpu::TextureView* output_ = nullptr;
    gpu::BindGroup group_;       // "image-filter-bind"
    gpu::BindGroup peak_group_;  // "image-filter-peak-bind"
    ImageFilterParams params_;
    FilterContext context_;
    std::uint64_t generation_ = 0;
    bool has_measured_ = false;
    std::uint64_t measured_generation_ = 0;
};

// The GPU LUT (Rgba16Float, N x N x N) from N^3 RGBA texels, red fastest, with its default view.
// A texel count other than 4 N^3 is a program fault.
struct LutTexture {
    gpu::Texture texture;
    gpu::TextureView view;
};
Result<LutTexture> upload_lut_texture(gpu::Device& device, const GatedQueue& queue, std::uint32_t size,
                                      std::string_view label, std::span<const float> texels);
Result<LutTexture> identity_lut_texture(gpu::Device& device, const GatedQueue& queue);

}  // namespace nuvra::video::image_filter
