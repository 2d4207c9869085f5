#include "gpu/internal/copy_rules.h"

#include <algorithm>

#include <fmt/core.h>

namespace nuvra::gpu::detail {

Extent3D mip_extent(const TextureDesc& desc, std::uint32_t level) {
    Extent3D e{std::max(1u, desc.size.width >> level), std::max(1u, desc.size.height >> level), desc.size.depth_or_layers};
    if (desc.dimension == TextureDimension::D3) e.depth_or_layers = std::max(1u, desc.size.depth_or_layers >> level);
    return e;
}

std::optional<std::string> check_buffer_range(const BufferImpl& buffer, BufferUsage needed, std::uint64_t offset,
                                              std::uint64_t size) {
    if (!has(buffer.desc.usage, needed)) return std::string("the buffer lacks the usage this operation needs");
    if (offset > buffer.desc.size || size > buffer.desc.size - offset)
        return fmt::format("bytes {} to {} lie outside the buffer's {} bytes", offset, offset + size, buffer.desc.size);
    return std::nullopt;
}

std::optional<std::string> check_texture_copy(const TextureImpl& texture, const TexelCopyTextureInfo& where,
                                              Extent3D size, TextureUsage needed) {
    const TextureDesc& desc = texture.desc;
    if (!has(desc.usage, needed)) return std::string("the texture lacks the copy usage this operation needs");
    if (desc.sample_count != 1) return std::string("multisampled textures cannot be copied");
    if (where.mip_level >= desc.mip_level_count)
        return fmt::format("mip level {} does not exist ({} levels)", where.mip_level, desc.mip_level_count);
    if (size.width == 0 || size.height == 0 || size.depth_or_layers == 0) return std::string("the copy size is empty");
    const Extent3D level = mip_extent(desc, where.mip_level);
    if (where.origin.x + std::uint64_t{size.width} > level.width || where.origin.y + std::uint64_t{size.height} > level.height ||
        where.origin.z + std::uint64_t{size.depth_or_layers} > level.depth_or_layers)
        return fmt::format("the region at ({}, {}, {}) of size {}x{}x{} exceeds mip level {} ({}x{}x{})", where.origin.x,
                           where.origin.y, where.origin.z, size.width, size.height, size.depth_or_layers, where.mip_level,
                           level.width, level.height, level.depth_or_layers);
    return std::nullopt;
}

std::optional<std::string> check_buffer_layout(Format format, const TexelCopyBufferLayout& layout, Extent3D size,
                                               std::uint64_t available) {
    const std::uint64_t texel = format_texel_bytes(format);
    const std::uint64_t row = layout.bytes_per_row ? layout.bytes_per_row : size.width * texel;
    const std::uint64_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
    if (texel == 0 || row % texel != 0 || layout.offset % texel != 0)
        return fmt::format("offset {} and bytes per row {} must be multiples of the texel size {}", layout.offset, row, texel);
    if (row < size.width * texel) return fmt::format("{} bytes per row hold fewer than {} texels", row, size.width);
    if (rows < size.height) return fmt::format("{} rows per image are fewer than the copy's {} rows", rows, size.height);
    const std::uint64_t needed = layout.offset + row * (rows * (size.depth_or_layers - 1) + size.height - 1) + size.width * texel;
    if (needed > available) return fmt::format("the copy needs {} bytes of buffer, {} are there", needed, available);
    return std::nullopt;
}

VkBufferImageCopy buffer_image_region(const TextureImpl& texture, const TexelCopyTextureInfo& where,
                                      const TexelCopyBufferLayout& layout, Extent3D size) {
    const std::uint32_t texel = format_texel_bytes(texture.desc.format);
    const bool is_3d = texture.desc.dimension == TextureDimension::D3;
    return VkBufferImageCopy{
        .bufferOffset = layout.offset,
        .bufferRowLength = layout.bytes_per_row ? layout.bytes_per_row / texel : 0,
        .bufferImageHeight = layout.rows_per_image,
        .imageSubresource = {aspect_of(texture.desc.format, where.aspect), where.mip_level, is_3d ? 0 : where.origin.z,
                             is_3d ? 1 : size.depth_or_layers},
        .imageOffset = {static_cast<std::int32_t>(where.origin.x), static_cast<std::int32_t>(where.origin.y),
                        is_3d ? static_cast<std::int32_t>(where.origin.z) : 0},
        .imageExtent = {size.width, size.height, is_3d ? size.depth_or_layers : 1},
    };
}

}  // namespace nuvra::gpu::detail
