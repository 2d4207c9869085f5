#include "ui/renderer/logo.h"

#include <algorithm>
#include <bit>

#include "gpu/mipmap_chain.h"
#include "ui/baked/baked.h"

namespace nuvra::ui {

Result<LogoTexture> logo_texture_new(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue) {
    return logo_texture_from_png(device, queue, baked::logo_png());
}

Result<LogoTexture> logo_texture_from_png(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                          std::span<const std::uint8_t> png) {
    auto picture = baked::decode_png_rgba(png);
    if (!picture) return fail(ErrorKind::InvalidData, "baked logo PNG invalid: " + picture.error().text());
    const std::uint32_t levels = static_cast<std::uint32_t>(std::bit_width(std::max({picture->width, picture->height, 1u})));
    LogoTexture logo;
    auto texture = device.create_texture({.label = "ui-logo-texture",
                                          .size = {picture->width, picture->height, 1},
                                          .format = gpu::Format::Rgba8UnormSrgb,
                                          .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled |
                                                   gpu::TextureUsage::RenderTarget,
                                          .mip_level_count = levels});
    if (!texture) return std::unexpected(texture.error());
    logo.texture = std::move(*texture);
    queue.write_texture({.texture = &logo.texture}, std::as_bytes(std::span(picture->rgba)),
                        {.bytes_per_row = 4 * picture->width, .rows_per_image = picture->height},
                        {picture->width, picture->height, 1});
    if (levels >= 2) {
        auto chain = gpu::MipmapChain::create(device);
        if (!chain) return std::unexpected(chain.error());
        auto encoder = device.create_command_encoder({.label = "mipmap-generation"});
        if (!encoder) return std::unexpected(encoder.error());
        if (auto made = chain->generate(device, *encoder, logo.texture); !made) return std::unexpected(made.error());
        auto commands = encoder->finish();
        if (!commands) return std::unexpected(commands.error());
        queue.submit(std::move(*commands));  // carries the picture's write ahead of the passes
    }
    auto view = device.create_texture_view(logo.texture);
    if (!view) return std::unexpected(view.error());
    logo.view = std::move(*view);
    auto sampler = device.create_sampler({.label = "ui-logo-sampler",
                                          .mag_filter = gpu::FilterMode::Linear,
                                          .min_filter = gpu::FilterMode::Linear,
                                          .mipmap_filter = gpu::FilterMode::Linear,
                                          .lod_min_clamp = 0,
                                          .lod_max_clamp = 32});
    if (!sampler) return std::unexpected(sampler.error());
    logo.sampler = std::move(*sampler);
    return logo;
}

}  // namespace nuvra::ui
