#include "ui/renderer/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/renderer/shaders/ui_backdrop_blur.h"

namespace nuvra::ui {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;
constexpr float kTargetDeviation = 2.219973f;

std::array<float, 7> kernel_for(double sigma) {
    std::array<double, 7> w{};
    double sum = 0;
    for (int k = 0; k < 7; ++k) {
        w[k] = std::exp(-double(k * k) / (2 * sigma * sigma));
        sum += k == 0 ? w[k] : 2 * w[k];
    }
    std::array<float, 7> out{};
    for (int k = 0; k < 7; ++k) out[k] = static_cast<float>(w[k] / sum);
    return out;
}

double variance_of(const std::array<float, 7>& w) {
    double v = 0;
    for (int k = 1; k < 7; ++k) v += 2.0 * k * k * w[k];
    return v;
}

template <class T>
Result<void> make(Result<T> result, T& slot) {
    if (!result) return std::unexpected(result.error());
    slot = std::move(*result);
    return {};
}

Result<gpu::RenderPipeline> full_target(gpu::Device& device, std::string_view label, const gpu::PipelineLayout& layout,
                                        const gpu::ShaderModule& module, std::string_view fragment, gpu::Format format) {
    const gpu::ColorTargetState targets[] = {{.format = format}};
    return device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &module, .entry_point = "vs_main"},
         .fragment = gpu::FragmentState{.module = &module, .entry_point = fragment, .targets = targets}});
}

}  // namespace

BlurSizes blur_sizes(std::uint32_t width, std::uint32_t height) {
    BlurSizes s{.width = std::max(width, 1u), .height = std::max(height, 1u)};
    s.half_width = std::max(s.width / 2, 1u);
    s.half_height = std::max(s.height / 2, 1u);
    s.level_width = std::max(s.half_width / 2, 1u);
    s.level_height = std::max(s.half_height / 2, 1u);
    return s;
}

std::uint8_t blur_seam_mode(std::uint32_t packing, bool is_packed) {
    if (!is_packed) return 0;
    if (packing == 0 || packing == 6) return 1;
    if (packing == 1) return 2;
    return 0;
}

std::array<float, 7> blur_kernel() {
    const double target = double(kTargetDeviation) * kTargetDeviation;
    double low = kTargetDeviation, high = 2.0 * kTargetDeviation;
    for (int step = 0; step < 40; ++step) {
        const double mid = (low + high) / 2;
        // The truncated kernel's variance grows with sigma: keep the half that crosses the target.
        if (variance_of(kernel_for(mid)) < target) low = mid;
        else high = mid;
    }
    return kernel_for((low + high) / 2);
}

std::array<std::byte, 64> blur_params_bytes(float texel_x, float texel_y, float direction_x, float direction_y,
                                            std::uint8_t seam, const std::array<float, 7>& kernel) {
    std::array<std::byte, 64> bytes{};
    const float head[4] = {texel_x, texel_y, direction_x, direction_y};
    std::memcpy(bytes.data(), head, sizeof head);
    const std::uint32_t seam_word = seam;
    std::memcpy(bytes.data() + 16, &seam_word, 4);
    const float weights[8] = {kernel[0], kernel[1], kernel[2], kernel[3], kernel[4], kernel[5], kernel[6], 0};
    std::memcpy(bytes.data() + 32, weights, sizeof weights);
    return bytes;
}

Result<BackdropBlur> BackdropBlur::create(gpu::Device& device, gpu::Format format) {
    BackdropBlur blur;
    for (gpu::Buffer& params : blur.params_)
        if (auto r = make(device.create_buffer({.label = "ui-backdrop-blur-params",
                                                .size = 64,
                                                .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                          params);
            !r)
            return std::unexpected(r.error());
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    if (auto r = make(device.create_bind_group_layout({.label = "ui-backdrop-blur-bgl", .entries = entries}), blur.layout_); !r)
        return std::unexpected(r.error());
    if (auto r = make(device.create_sampler({.label = "ui-backdrop-blur-sampler",
                                             .mag_filter = gpu::FilterMode::Linear,
                                             .min_filter = gpu::FilterMode::Linear}),
                      blur.sampler_);
        !r)
        return std::unexpected(r.error());
    const gpu::BindGroupLayout* groups[] = {&blur.layout_};
    if (auto r = make(device.create_pipeline_layout({.label = "ui-backdrop-blur-pl", .bind_group_layouts = groups}),
                      blur.pipeline_layout_);
        !r)
        return std::unexpected(r.error());
    blur.kernel_ = blur_kernel();
    if (auto r = blur.rebuild_pipelines(device, format); !r) return std::unexpected(r.error());
    return blur;
}

Result<void> BackdropBlur::rebuild_pipelines(gpu::Device& device, gpu::Format format) {
    auto module = device.create_shader_module({.label = "ui-backdrop-blur-shader", .entries = shaders::ui_backdrop_blur().entries});
    if (!module) return std::unexpected(module.error());
    gpu::RenderPipeline downsample, gaussian;
    if (auto r = make(full_target(device, "ui-backdrop-blur-downsample", pipeline_layout_, *module, "fs_downsample", format),
                      downsample);
        !r)
        return r;
    if (auto r = make(full_target(device, "ui-backdrop-blur-gaussian", pipeline_layout_, *module, "fs_blur", format), gaussian);
        !r)
        return r;
    downsample_ = std::move(downsample);
    gaussian_ = std::move(gaussian);
    if (format != format_) has_textures_ = false;
    format_ = format;
    return {};
}

void BackdropBlur::write_params(const gpu::queue_gate::GatedQueue& queue) {
    const BlurSizes& s = sizes_;
    const float lw = 1.0f / static_cast<float>(s.level_width), lh = 1.0f / static_cast<float>(s.level_height);
    const std::array<std::byte, 64> blocks[] = {
        blur_params_bytes(1.0f / static_cast<float>(s.width), 1.0f / static_cast<float>(s.height), 0, 0, seam_, kernel_),
        blur_params_bytes(1.0f / static_cast<float>(s.half_width), 1.0f / static_cast<float>(s.half_height), 0, 0, seam_,
                          kernel_),
        blur_params_bytes(lw, lh, lw, 0, seam_, kernel_),
        blur_params_bytes(lw, lh, 0, lh, seam_, kernel_),
    };
    for (std::size_t i = 0; i < 4; ++i) queue.write_buffer(params_[i], 0, blocks[i]);
}

Result<void> BackdropBlur::run(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                               gpu::CommandEncoder& encoder, const gpu::Texture& source, std::uint32_t width,
                               std::uint32_t height, std::uint32_t packing, bool is_packed) {
    const BlurSizes sizes = blur_sizes(width, height);
    const std::uint8_t seam = blur_seam_mode(packing, is_packed);
    if (has_textures_ && sizes == sizes_) {
        if (seam != seam_) {
            seam_ = seam;
            write_params(queue);
        }
    } else {
        struct Made {
            const char* label;
            std::uint32_t w, h;
            gpu::TextureUsage usage;
        };
        const auto target = gpu::TextureUsage::Sampled | gpu::TextureUsage::RenderTarget;
        const Made made[] = {{"ui-backdrop-blur-capture", sizes.width, sizes.height,
                              gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled},
                             {"ui-backdrop-blur-half", sizes.half_width, sizes.half_height, target},
                             {"ui-backdrop-blur-level", sizes.level_width, sizes.level_height, target},
                             {"ui-backdrop-blur-level-h", sizes.level_width, sizes.level_height, target}};
        std::array<gpu::Texture, 4> textures;
        std::array<gpu::TextureView, 4> views;
        for (std::size_t i = 0; i < 4; ++i) {
            if (auto r = make(device.create_texture({.label = made[i].label,
                                                     .size = {made[i].w, made[i].h, 1},
                                                     .format = format_,
                                                     .usage = made[i].usage}),
                              textures[i]);
                !r)
                return r;
            if (auto r = make(device.create_texture_view(textures[i]), views[i]); !r) return r;
        }
        // Pass i reads: capture, half, level, level-h.
        std::array<gpu::BindGroup, 4> groups;
        constexpr std::size_t kReads[] = {0, 1, 2, 3};
        for (std::size_t i = 0; i < 4; ++i) {
            const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &params_[i]},
                                                   {.binding = 1, .view = &views[kReads[i]]},
                                                   {.binding = 2, .sampler = &sampler_}};
            if (auto r = make(device.create_bind_group({.label = "ui-backdrop-blur-bg", .layout = &layout_, .entries = entries}),
                              groups[i]);
                !r)
                return r;
        }
        textures_ = std::move(textures);
        views_ = std::move(views);
        groups_ = std::move(groups);
        sizes_ = sizes;
        seam_ = seam;
        has_textures_ = true;
        ++generation_;
        write_params(queue);
    }
    const gpu::Extent3D source_size = source.desc().size;
    encoder.copy_texture_to_texture({.texture = &source}, {.texture = &textures_[0]},
                                    {std::min(sizes.width, source_size.width), std::min(sizes.height, source_size.height), 1});
    // Pass i writes: half, level, level-h, level.
    constexpr std::size_t kWrites[] = {1, 2, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const gpu::RenderPassColorAttachment attachments[] = {{.view = &views_[kWrites[i]], .clear_value = {0, 0, 0, 0}}};
        gpu::RenderPass pass = encoder.begin_render_pass({.label = "ui-backdrop-blur-pass", .color_attachments = attachments});
        pass.set_pipeline(i < 2 ? downsample_ : gaussian_);
        pass.set_bind_group(0, groups_[i]);
        pass.draw(3);
        pass.end();
    }
    return {};
}

}  // namespace nuvra::ui
