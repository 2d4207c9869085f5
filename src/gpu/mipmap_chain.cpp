#include "gpu/mipmap_chain.h"

#include <algorithm>

#include <fmt/core.h>

#include "gpu/shaders/mipmap_chain.h"

namespace nuvra::gpu {

Result<MipmapChain> MipmapChain::create(Device& device) {
    MipmapChain chain;
    auto module = device.create_shader_module({.label = "mipmap-chain-shader", .entries = shaders::mipmap_chain().entries});
    if (!module) return std::unexpected(module.error());
    const BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    auto layout = device.create_bind_group_layout({.label = "mipmap-chain-bgl", .entries = entries});
    if (!layout) return std::unexpected(layout.error());
    const BindGroupLayout* layouts[] = {&*layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = "mipmap-chain-pl", .bind_group_layouts = layouts});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());
    auto sampler = device.create_sampler({.label = "mipmap-chain-sampler", .mag_filter = FilterMode::Linear,
                                          .min_filter = FilterMode::Linear});
    if (!sampler) return std::unexpected(sampler.error());
    chain.module_ = std::move(*module);
    chain.layout_ = std::move(*layout);
    chain.pipeline_layout_ = std::move(*pipeline_layout);
    chain.sampler_ = std::move(*sampler);
    return chain;
}

bool MipmapChain::is_cached(const Texture& texture) const {
    return std::any_of(cache_.begin(), cache_.end(), [&](const auto& c) { return c.texture_id == texture.id(); });
}

Result<const RenderPipeline*> MipmapChain::pipeline_for(Device& device, Format format) {
    if (auto found = pipelines_.find(format); found != pipelines_.end()) return &found->second;
    const ColorTargetState targets[] = {{.format = format}};
    auto pipeline = device.create_render_pipeline({
        .label = "mipmap-chain-pipeline",
        .layout = &pipeline_layout_,
        .vertex = {.module = &module_, .entry_point = "vs_main"},
        .fragment = FragmentState{.module = &module_, .entry_point = "fs_main", .targets = targets},
    });
    if (!pipeline) return std::unexpected(pipeline.error());
    return &pipelines_.emplace(format, std::move(*pipeline)).first->second;
}

Result<const MipmapChain::CachedTexture*> MipmapChain::passes_for(Device& device, const Texture& texture) {
    const auto found = std::find_if(cache_.begin(), cache_.end(), [&](const auto& c) { return c.texture_id == texture.id(); });
    if (found != cache_.end()) {
        std::rotate(found, found + 1, cache_.end());  // now the most recently used
        return &cache_.back();
    }
    CachedTexture entry{.texture_id = texture.id()};
    const TextureDesc& desc = texture.desc();
    for (std::uint32_t layer = 0; layer < desc.size.depth_or_layers; ++layer) {
        for (std::uint32_t level = 1; level < desc.mip_level_count; ++level) {
            auto source = texture.create_view({.label = "mipmap-chain-src", .dimension = ViewDimension::D2,
                                               .base_mip_level = level - 1, .mip_level_count = 1,
                                               .base_array_layer = layer, .array_layer_count = 1});
            auto target = texture.create_view({.label = "mipmap-chain-dst", .dimension = ViewDimension::D2,
                                               .base_mip_level = level, .mip_level_count = 1,
                                               .base_array_layer = layer, .array_layer_count = 1});
            if (!source) return std::unexpected(source.error());
            if (!target) return std::unexpected(target.error());
            const BindGroupEntry bindings[] = {{.binding = 0, .view = &*source}, {.binding = 1, .sampler = &sampler_}};
            auto group = device.create_bind_group({.label = "mipmap-chain-bg", .layout = &layout_, .entries = bindings});
            if (!group) return std::unexpected(group.error());
            entry.passes.push_back({std::move(*source), std::move(*target), std::move(*group)});
        }
    }
    if (cache_.size() >= kCachedTextures) cache_.pop_front();
    cache_.push_back(std::move(entry));
    return &cache_.back();
}

Result<void> MipmapChain::generate(Device& device, CommandEncoder& encoder, const Texture& texture) {
    if (texture.desc().mip_level_count < 2) return {};
    auto pipeline = pipeline_for(device, texture.desc().format);
    if (!pipeline) return std::unexpected(pipeline.error());
    auto cached = passes_for(device, texture);
    if (!cached) return std::unexpected(cached.error());
    for (const LevelPass& level : (*cached)->passes) {
        const RenderPassColorAttachment targets[] = {{.view = &level.target, .load_op = LoadOp::Clear}};
        RenderPass pass = encoder.begin_render_pass({.label = "mipmap-chain-pass", .color_attachments = targets});
        pass.set_pipeline(**pipeline);
        pass.set_bind_group(0, level.group);
        pass.draw(3, 1);
        pass.end();
    }
    return {};
}

Result<void> generate_mipmap_chain(MipmapChain& chain, Device& device, CommandEncoder& encoder, const Texture& texture) {
    return chain.generate(device, encoder, texture);
}

}  // namespace nuvra::gpu
