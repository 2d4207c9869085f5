// src/gpu/mipmap_chain.h: fills mip levels 1 to n - 1 of a texture on the GPU, each from the
// level above, with one render pass per level and layer. Keeps what it builds (one pipeline per
// format, the views and bind groups of the 20 most recent textures), so regenerating a texture
// every frame creates no GPU objects. One per device; one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "core/result.h"
#include "gpu/commands.h"
#include "gpu/device.h"

namespace nuvra::gpu {

class MipmapChain {
public:
    static constexpr std::size_t kCachedTextures = 20;

    // The shader module "mipmap-chain-shader", its bind-group layout, the pipeline layout
    // "mipmap-chain-pl" and the sampler "mipmap-chain-sampler".
    static Result<MipmapChain> create(Device& device);

    // Records the passes "mipmap-chain-pass" that fill levels 1 to n - 1 of every layer of
    // `texture`, in increasing level order, into `encoder`; the caller submits it. Nothing for a
    // texture with one level. The texture needs sampled and render-target usage and a filterable
    // colour format.
    Result<void> generate(Device& device, CommandEncoder& encoder, const Texture& texture);

    std::size_t pipeline_count() const { return pipelines_.size(); }
    std::size_t cached_texture_count() const { return cache_.size(); }
    bool is_cached(const Texture& texture) const;

private:
    struct LevelPass {
        TextureView source;  // "mipmap-chain-src": level k - 1 of one layer
        TextureView target;  // "mipmap-chain-dst": level k of that layer
        BindGroup group;     // "mipmap-chain-bg"
    };
    struct CachedTexture {
        std::uint64_t texture_id = 0;
        std::vector<LevelPass> passes;  // layer by layer, levels in increasing order
    };

    Result<const RenderPipeline*> pipeline_for(Device& device, Format format);
    Result<const CachedTexture*> passes_for(Device& device, const Texture& texture);

    ShaderModule module_;
    BindGroupLayout layout_;
    PipelineLayout pipeline_layout_;
    Sampler sampler_;
    std::map<Format, RenderPipeline> pipelines_;  // "mipmap-chain-pipeline" per texture format
    std::deque<CachedTexture> cache_;             // most recently used last
};

// The same as chain.generate(device, encoder, texture).
Result<void> generate_mipmap_chain(MipmapChain& chain, Device& device, CommandEncoder& encoder, const Texture& texture);

}  // namespace nuvra::gpu
