#include "app/render_loop/internal/frame_input.h"

#include <algorithm>

#include "app/render_loop/internal/full_target.h"
#include "app/render_loop/shaders/rgba_passthrough.h"

namespace nuvra::app::render_loop::internal {

struct RgbaUpload {
    // Writes the whole buffer into mip 0 of the input texture.
    static void write(RgbaInput& input, const gpu::queue_gate::GatedQueue& queue, std::span<const std::byte> bytes,
                      std::uint32_t bytes_per_texel) {
        queue.write_texture({.texture = &input.texture_}, bytes,
                            {.bytes_per_row = input.width_ * bytes_per_texel, .rows_per_image = input.height_},
                            {input.width_, input.height_, 1});
    }
    static void remember(RgbaInput& input, std::shared_ptr<const std::vector<std::uint8_t>> buffer) {
        input.last_uploaded_ = std::move(buffer);
    }
};

Result<bool> RgbaInput::ensure_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height, gpu::Format format) {
    if (texture_ && width == width_ && height == height_ && format == format_) return false;
    auto texture = device.create_texture({.label = "pipeline-rgba-in",
                                          .size = {std::max(width, 1u), std::max(height, 1u), 1},
                                          .format = format,
                                          .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst |
                                                   gpu::TextureUsage::CopySrc});
    if (!texture) return std::unexpected(texture.error());
    auto view = device.create_texture_view(*texture, {.label = "pipeline-rgba-in"});
    if (!view) return std::unexpected(view.error());
    texture_ = std::move(*texture);
    view_ = std::move(*view);
    width_ = width;
    height_ = height;
    format_ = format;
    last_uploaded_.reset();  // a new texture holds none of the old pixels
    return true;
}

Result<UploadOutcome> upload_rgba_picture(RgbaInput& input, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                          std::shared_ptr<const RgbaPicture> picture, InputClock::time_point now) {
    UploadOutcome outcome;
    if (input.suppress_stamp) input.arrival = RgbaInput::Suppressed{};
    else if (input.stamp_with_instant) input.arrival = now;
    else input.arrival = picture->stamp;

    const bool has_high_range = picture->rgba16 != nullptr;
    input.high_range = picture->colour && has_high_range ? picture : nullptr;

    std::optional<ColourDescription> wanted;
    if (!(input.display_headroom > 1.0f) && has_high_range && !input.colour_override) wanted = picture->colour;
    if (wanted != input.colour) {
        input.colour = wanted;
        outcome.colour_changed = true;
    }

    ++input.generation;
    input.input_changed = true;
    if (!has_high_range || input.colour) {
        auto ensured = input.ensure_texture(device, picture->width, picture->height, gpu::Format::Rgba8Unorm);
        if (!ensured) return std::unexpected(ensured.error());
        if (input.last_uploaded() == picture->rgba8) return outcome;  // this very buffer is there already
        RgbaUpload::write(input, queue, std::as_bytes(std::span(*picture->rgba8)), 4);
        RgbaUpload::remember(input, picture->rgba8);
    } else {
        auto ensured = input.ensure_texture(device, picture->width, picture->height, gpu::Format::Rgba16Float);
        if (!ensured) return std::unexpected(ensured.error());
        RgbaUpload::write(input, queue, std::as_bytes(std::span(*picture->rgba16)), 8);
        RgbaUpload::remember(input, nullptr);
    }
    outcome.upload_queued = true;
    input.rgba_present = true;
    input.other_input.reset();
    return outcome;
}

Result<void> RgbaPassthrough::ensure_shared(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue) {
    if (layout_) return {};
    using gpu::BindingType;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::Sampler},
        {.binding = 2, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 3, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::UniformBuffer},
        {.binding = 4, .visibility = gpu::ShaderStage::Fragment, .type = BindingType::UniformBuffer},
    };
    auto layout = device.create_bind_group_layout({.label = "rgba-passthrough-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    auto pipeline_layout = layout_over(device, "rgba-passthrough-pl", *layout);
    auto module = device.create_shader_module({.label = "rgba-passthrough", .entries = shaders::rgba_passthrough().entries});
    auto sampler = device.create_sampler({.label = "rgba-passthrough-sampler"});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    if (!module) return std::unexpected(module.error());
    if (!sampler) return std::unexpected(sampler.error());
    gpu::Buffer* blocks[] = {&framing_, &filter_, &output_};
    constexpr std::string_view kLabels[] = {"rgba-passthrough-framing", "rgba-passthrough-filter", "rgba-passthrough-output"};
    for (int i = 0; i < 3; ++i) {
        auto buffer = device.create_buffer(
            {.label = kLabels[i], .size = 16, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        if (!buffer) return std::unexpected(buffer.error());
        *blocks[i] = std::move(*buffer);
    }
    // The picture fills the output at full strength until a framing says otherwise.
    const float whole[4] = {0, 0, 1, 1}, unity[4] = {1, 1, 1, 1};
    queue.write_buffer(framing_, 0, std::as_bytes(std::span(whole)));
    queue.write_buffer(filter_, 0, std::as_bytes(std::span(unity)));
    layout_ = std::move(*layout);
    pipeline_layout_ = std::move(*pipeline_layout);
    module_ = std::move(*module);
    sampler_ = std::move(*sampler);
    return {};
}

Result<void> RgbaPassthrough::build_pipeline(gpu::Device& device, gpu::Format format) {
    auto pipeline = full_target_pipeline(device, "rgba-passthrough", pipeline_layout_, module_, "fs_main", format);
    if (!pipeline) return std::unexpected(pipeline.error());
    pipeline_ = std::move(*pipeline);
    pipeline_format_ = format;
    pipeline_stale_ = false;
    ++pipeline_builds_;
    return {};
}

Result<gpu::BindGroup> RgbaPassthrough::bind(gpu::Device& device, const GpuPicture& source) {
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .view = &source.view()},  {.binding = 1, .sampler = &sampler_},
        {.binding = 2, .buffer = &framing_},     {.binding = 3, .buffer = &filter_},
        {.binding = 4, .buffer = &output_},
    };
    return device.create_bind_group({.label = "rgba-passthrough-bg", .layout = &layout_, .entries = entries});
}

Result<void> RgbaPassthrough::attach(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                     const std::shared_ptr<GpuPicture>& source,
                                     std::optional<MediaTime> producer_timestamp, InputClock::time_point now) {
    frame_received = true;
    ++frame_count;
    if (no_timestamp) timestamp = std::monostate{};
    else if (local_clock) timestamp = now;
    else if (producer_timestamp) timestamp = *producer_timestamp;
    else timestamp = std::monostate{};
    if (auto ready = ensure_shared(device, queue); !ready) return ready;

    const std::uint32_t width = source->width(), height = source->height();
    const bool resized = width != last_width_ || height != last_height_;
    if (source == current_ && !resized) return {};
    last_width_ = width;
    last_height_ = height;
    if (resized) {
        cache_.clear();
        pipeline_stale_ = true;
        const float size[4] = {static_cast<float>(width), static_cast<float>(height), 0, 0};
        queue.write_buffer(output_, 0, std::as_bytes(std::span(size)));
    } else {
        std::erase_if(cache_, [](const CacheEntry& entry) { return entry.source.expired(); });
    }
    const bool cached = std::any_of(cache_.begin(), cache_.end(),
                                    [&](const CacheEntry& entry) { return entry.identity == source.get(); });
    if (!cached) {
        auto group = bind(device, *source);
        if (!group) return std::unexpected(group.error());
        cache_.push_back({source, source.get(), std::move(*group)});
    }
    current_ = source;
    return {};
}

Result<void> RgbaPassthrough::draw(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target_view,
                                   gpu::Format format) {
    if (!current_) return {};
    if (pipeline_stale_ || format != pipeline_format_)
        if (auto built = build_pipeline(device, format); !built) return built;
    const auto entry = std::find_if(cache_.begin(), cache_.end(),
                                    [&](const CacheEntry& e) { return e.identity == current_.get(); });
    if (entry == cache_.end()) return {};
    const gpu::RenderPassColorAttachment target[] = {{.view = &target_view, .load_op = gpu::LoadOp::Load}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "rgba-passthrough", .color_attachments = target});
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, entry->group);
    pass.draw(3);
    pass.end();
    return {};
}

}  // namespace nuvra::app::render_loop::internal
