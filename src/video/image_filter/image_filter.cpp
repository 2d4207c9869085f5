#include "video/image_filter/image_filter.h"

#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "color/vision_deficiency/vision_deficiency.h"
#include "color/white_balance.h"
#include "core/assert.h"
#include "core/float16.h"
#include "logging/logging.h"
#include "video/image_filter/shaders/image_filter.h"
#include "video/image_filter/shaders/image_filter_peak.h"

namespace nuvra::video::image_filter {
namespace {

constexpr const char* kLogTarget = "nuvra::video::image_filter";
constexpr std::uint64_t kPeakStateBytes = 8224;
constexpr float kPeakCeilingNits = 1000.0f;

template <class T>
void put(UniformBlock& block, std::size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

bool has_colour_vision_lut(ImageFilterPreset preset) {
    return preset == ImageFilterPreset::ColorVisionProtan || preset == ImageFilterPreset::ColorVisionDeutan ||
           preset == ImageFilterPreset::ColorVisionTritan;
}

// The filter's sampler: the pipeline's shared description.
gpu::SamplerDesc linear_clamp(std::string_view label) {
    return {.label = label, .mag_filter = gpu::FilterMode::Linear, .min_filter = gpu::FilterMode::Linear};
}

}  // namespace

bool params_equal(const ImageFilterParams& a, const ImageFilterParams& b) {
    return a.exposure == b.exposure && a.temperature == b.temperature && a.tint == b.tint && a.gamma == b.gamma &&
           a.contrast == b.contrast && a.highlights == b.highlights && a.shadows == b.shadows &&
           a.saturation == b.saturation && a.lut_intensity == b.lut_intensity && a.preset == b.preset &&
           a.hdr_decode == b.hdr_decode;
}

ImageFilterParams params_from_settings(const settings::ImageSettings& s) {
    return {.exposure = s.image_filter_exposure, .temperature = s.image_filter_temperature, .tint = s.image_filter_tint,
            .gamma = s.image_filter_gamma, .contrast = s.image_filter_contrast,
            .highlights = s.image_filter_highlights, .shadows = s.image_filter_shadows,
            .saturation = s.image_filter_saturation, .lut_intensity = s.image_filter_lut_intensity,
            .preset = s.image_filter_preset, .hdr_decode = s.image_filter_hdr_decode};
}

std::string_view preset_name(ImageFilterPreset preset) {
    static constexpr std::string_view kNames[] = {
        "None", "BleachBypass", "Bluecine", "Chrome", "Cinetone", "ClassicNeg", "ColdIce", "Dramatic", "Hollywood",
        "LunaColor", "MajesticNoir", "Romantic", "Morvane", "Vintage", "ColorVisionProtan", "ColorVisionDeutan",
        "ColorVisionTritan"};
    const auto index = static_cast<std::size_t>(preset);
    return index < std::size(kNames) ? kNames[index] : kNames[0];
}

bool is_peak_adaptive(const FilterContext& c) {
    return c.has_peak && c.range_kind != 2 && c.content_peak_nits < kPeakCeilingNits &&
           c.headroom * c.white_nits < kPeakCeilingNits;
}

bool is_bypassed(const ImageFilterParams& p, const FilterContext& c, bool is_editing) {
    const bool neutral = p.exposure == 0 && p.temperature == 0 && p.tint == 0 && p.gamma == 1 && p.contrast == 0 &&
                         p.highlights == 0 && p.shadows == 0 && p.saturation == 0 &&
                         p.preset == ImageFilterPreset::None;
    return neutral && !is_peak_adaptive(c) && !(c.has_peak && c.is_standard_range) &&
           c.headroom * c.white_nits >= c.content_peak_nits && !is_editing;
}

UniformBlock filter_uniform_block(const ImageFilterParams& p, const FilterContext& c, std::uint32_t lut_size) {
    UniformBlock block{};
    put(block, 0, p.exposure);
    put(block, 4, p.contrast);
    put(block, 8, p.highlights);
    put(block, 12, p.shadows);
    put(block, 16, p.saturation);
    put(block, 20, p.preset == ImageFilterPreset::None ? 0.0f : p.lut_intensity);
    put(block, 24, static_cast<float>(lut_size));
    put(block, 28, c.content_peak_nits);
    put(block, 32, c.headroom * c.white_nits);
    put(block, 36, c.headroom);
    put(block, 40, 1.0f / std::clamp(p.gamma, 0.5f, 2.0f));
    put(block, 44, c.white_nits);
    put(block, 48, std::uint32_t{c.range_kind});
    put(block, 52, std::uint32_t{is_peak_adaptive(c) ? 1u : 0u});
    // A high-dynamic-range picture on a standard presentation: 1 for an sRGB screen, 2 for 2.2.
    const std::uint32_t decode = c.is_standard_range && c.has_peak ? 1u + static_cast<std::uint32_t>(p.hdr_decode) : 0u;
    put(block, 56, decode);
    put(block, 60, std::uint32_t{0});
    const color::Mat3 balance = color::white_balance_matrix(p.temperature, p.tint);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) put(block, 64 + 16 * row + 4 * col, static_cast<float>(balance[row][col]));
        put(block, 64 + 16 * row + 12, 0.0f);
    }
    return block;
}

Result<LutTexture> upload_lut_texture(gpu::Device& device, const GatedQueue& queue, std::uint32_t size,
                                      std::string_view label, std::span<const float> texels) {
    const std::size_t count = std::size_t{size} * size * size * 4;
    NUVRA_ASSERT(texels.size() == count, fmt::format("LUT {} has {} values, {} expected", label, texels.size(), count));
    std::vector<std::uint16_t> halves(count);
    for (std::size_t i = 0; i < count; ++i) halves[i] = float_to_half(texels[i]);
    auto texture = device.create_texture({.label = label,
                                          .size = {size, size, size},
                                          .format = gpu::Format::Rgba16Float,
                                          .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled,
                                          .dimension = gpu::TextureDimension::D3});
    if (!texture) return std::unexpected(texture.error());
    auto view = texture->create_view();
    if (!view) return std::unexpected(view.error());
    queue.write_texture({.texture = &*texture}, std::as_bytes(std::span(halves)),
                        {.bytes_per_row = 8 * size, .rows_per_image = size}, {size, size, size});
    return LutTexture{std::move(*texture), std::move(*view)};
}

Result<LutTexture> identity_lut_texture(gpu::Device& device, const GatedQueue& queue) {
    static constexpr float kIdentity[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1,
                                          0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    return upload_lut_texture(device, queue, 2, "image-filter-lut-identity", kIdentity);
}

Result<ImageFilter> ImageFilter::create(gpu::Device& device, const GatedQueue& queue, const FilterContext& context) {
    using gpu::BindingType;
    using gpu::ShaderStage;
    ImageFilter f;
    f.context_ = context;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageTexture,
         .storage_format = gpu::Format::Rgba16Float},
        {.binding = 2, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer, .min_binding_size = 112},
        {.binding = 3, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture,
         .view_dimension = gpu::ViewDimension::D3},
        {.binding = 4, .visibility = ShaderStage::Compute, .type = BindingType::Sampler},
        {.binding = 5, .visibility = ShaderStage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
    };
    auto layout = device.create_bind_group_layout({.label = "image-filter-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    f.layout_ = std::move(*layout);
    const gpu::BindGroupLayout* layouts[] = {&f.layout_};
    auto pipeline_layout = device.create_pipeline_layout({.label = "image-filter-pl", .bind_group_layouts = layouts});
    auto module = device.create_shader_module({.label = "image-filter-shader", .entries = shaders::image_filter().entries});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    if (!module) return std::unexpected(module.error());
    auto pipeline = device.create_compute_pipeline(
        {.label = "image-filter-pipeline", .layout = &*pipeline_layout, .module = &*module, .entry_point = "main"});
    if (!pipeline) return std::unexpected(pipeline.error());
    f.pipeline_ = std::move(*pipeline);

    auto uniform = device.create_buffer({.label = "image-filter-uniform", .size = 112,
                                         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    auto sampler = device.create_sampler(linear_clamp("image-filter-lut-sampler"));
    auto lut = identity_lut_texture(device, queue);
    if (!uniform) return std::unexpected(uniform.error());
    if (!sampler) return std::unexpected(sampler.error());
    if (!lut) return std::unexpected(lut.error());
    f.uniform_ = std::move(*uniform);
    f.lut_sampler_ = std::move(*sampler);
    f.lut_ = std::move(lut->texture);
    f.lut_view_ = std::move(lut->view);

    const gpu::BindGroupLayoutEntry peak_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Compute, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Compute, .type = BindingType::StorageBuffer,
         .min_binding_size = kPeakStateBytes},
        {.binding = 2, .visibility = ShaderStage::Compute, .type = BindingType::UniformBuffer, .min_binding_size = 16},
    };
    auto peak_layout = device.create_bind_group_layout({.label = "image-filter-peak-bgl", .entries = peak_entries});
    if (!peak_layout) return std::unexpected(peak_layout.error());
    f.peak_layout_ = std::move(*peak_layout);
    const gpu::BindGroupLayout* peak_layouts[] = {&f.peak_layout_};
    auto peak_pl = device.create_pipeline_layout({.label = "image-filter-peak-pl", .bind_group_layouts = peak_layouts});
    auto peak_module = device.create_shader_module(
        {.label = "image-filter-peak-shader", .entries = shaders::image_filter_peak().entries});
    if (!peak_pl) return std::unexpected(peak_pl.error());
    if (!peak_module) return std::unexpected(peak_module.error());
    auto measure = device.create_compute_pipeline({.label = "image-filter-peak-measure", .layout = &*peak_pl,
                                                   .module = &*peak_module, .entry_point = "measure"});
    auto settle = device.create_compute_pipeline({.label = "image-filter-peak-settle", .layout = &*peak_pl,
                                                  .module = &*peak_module, .entry_point = "settle"});
    if (!measure) return std::unexpected(measure.error());
    if (!settle) return std::unexpected(settle.error());
    f.peak_measure_ = std::move(*measure);
    f.peak_settle_ = std::move(*settle);
    auto state = device.create_buffer({.label = "image-filter-peak-state", .size = kPeakStateBytes,
                                       .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    auto params = device.create_buffer({.label = "image-filter-peak-params", .size = 16,
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!state) return std::unexpected(state.error());
    if (!params) return std::unexpected(params.error());
    f.peak_state_ = std::move(*state);
    f.peak_params_ = std::move(*params);
    f.reset_peak(queue);
    f.write_uniform(queue);
    return f;
}

Result<void> ImageFilter::bind(gpu::Device& device, const gpu::TextureView& input, const gpu::TextureView& output) {
    input_ = &input;
    output_ = &output;
    return rebuild_groups(device);
}

Result<void> ImageFilter::rebuild_groups(gpu::Device& device) {
    if (input_ == nullptr || output_ == nullptr) return {};
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = input_}, {.binding = 1, .view = output_}, {.binding = 2, .buffer = &uniform_},
        {.binding = 3, .view = &lut_view_}, {.binding = 4, .sampler = &lut_sampler_}, {.binding = 5, .buffer = &peak_state_},
    };
    auto group = device.create_bind_group({.label = "image-filter-bind", .layout = &layout_, .entries = entries});
    if (!group) return std::unexpected(group.error());
    const gpu::BindGroupEntry peak_entries[] = {
        {.binding = 0, .view = input_}, {.binding = 1, .buffer = &peak_state_}, {.binding = 2, .buffer = &peak_params_}};
    auto peak_group = device.create_bind_group({.label = "image-filter-peak-bind", .layout = &peak_layout_, .entries = peak_entries});
    if (!peak_group) return std::unexpected(peak_group.error());
    group_ = std::move(*group);
    peak_group_ = std::move(*peak_group);
    return {};
}

void ImageFilter::load_lut(gpu::Device& device, const GatedQueue& queue, ImageFilterPreset preset) {
    Result<LutTexture> lut = std::unexpected(Error("no LUT"));
    std::uint32_t size = 2;
    if (has_colour_vision_lut(preset)) {
        using color::vision_deficiency::ColorVisionKind;
        const auto kind = static_cast<ColorVisionKind>(static_cast<int>(preset) -
                                                       static_cast<int>(ImageFilterPreset::ColorVisionProtan));
        auto texels = color::vision_deficiency::color_vision_lut(kind);
        size = texels.size;
        lut = upload_lut_texture(device, queue, size,
                                 fmt::format("image-filter-lut-color-vision-{}", color::vision_deficiency::color_vision_kind_name(kind)),
                                 texels.texels);
    } else if (preset != ImageFilterPreset::None) {
        const auto table = builtin_lut_table(preset);
        if (auto texels = parse_lut_table(table)) {
            size = texels->size;
            lut = upload_lut_texture(device, queue, size, fmt::format("image-filter-lut-{}", preset_name(preset)), texels->texels);
        } else {
            NUVRA_LOG_WARN(kLogTarget, "failed to parse LUT for preset {}; falling back to identity", preset_name(preset));
        }
    }
    if (!lut) {
        size = 2;
        lut = identity_lut_texture(device, queue);
    }
    if (!lut) return;  // the GPU error went to the caller's scopes; the old LUT stays
    lut_ = std::move(lut->texture);
    lut_view_ = std::move(lut->view);
    lut_size_ = size;
    ++generation_;
    (void)rebuild_groups(device);
}

void ImageFilter::apply(gpu::Device& device, const GatedQueue& queue, const ImageFilterParams& params) {
    if (params.preset != loaded_) {
        load_lut(device, queue, params.preset);
        loaded_ = params.preset;
    }
    if (params_equal(params, params_)) return;
    ++generation_;
    params_ = params;
    write_uniform(queue);
}

void ImageFilter::set_context(const GatedQueue& queue, const FilterContext& context) {
    const bool same = context.headroom == context_.headroom && context.white_nits == context_.white_nits &&
                      context.range_kind == context_.range_kind && context.is_standard_range == context_.is_standard_range &&
                      context.content_peak_nits == context_.content_peak_nits && context.has_peak == context_.has_peak;
    if (same) return;
    context_ = context;
    ++generation_;
    write_uniform(queue);
}

void ImageFilter::write_uniform(const GatedQueue& queue) {
    const UniformBlock block = filter_uniform_block(params_, context_, lut_size_);
    queue.write_buffer(uniform_, 0, block);
}

void ImageFilter::reset_peak(const GatedQueue& queue) {
    const std::vector<std::byte> zeros(kPeakStateBytes);
    queue.write_buffer(peak_state_, 0, zeros);
    has_measured_ = false;
}

void ImageFilter::record(gpu::CommandEncoder& encoder, const GatedQueue& queue, std::uint32_t width, std::uint32_t height,
                         std::uint64_t uniform_generation, gpu::GpuPassTimer* timer) {
    auto timing = [&](std::string_view name) { return timer ? timer->time_pass(name) : std::nullopt; };
    const std::uint32_t gx = (width + 15) / 16, gy = (height + 15) / 16;
    if (is_peak_adaptive(context_)) {
        struct {
            float white;
            std::uint32_t restart;
            float ceiling;
            std::uint32_t groups;
        } params{context_.white_nits, !has_measured_ || measured_generation_ != uniform_generation ? 1u : 0u,
                 kPeakCeilingNits, gx * gy};
        queue.write_buffer(peak_params_, 0, std::as_bytes(std::span(&params, 1)));
        has_measured_ = true;
        measured_generation_ = uniform_generation;
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "image-filter-peak", .timestamp_writes = timing("image-filter-peak")});
        pass.set_bind_group(0, peak_group_);
        pass.set_pipeline(peak_measure_);
        pass.dispatch_workgroups(gx, gy, 1);
        pass.set_pipeline(peak_settle_);
        pass.dispatch_workgroups(1, 1, 1);
        pass.end();
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "image-filter", .timestamp_writes = timing("image-filter")});
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group_);
    pass.dispatch_workgroups(gx, gy, 1);
    pass.end();
}

}  // namespace nuvra::video::image_filter
