// Rules shared by every copy between buffers and textures (queue writes and encoder copies):
// each check returns the broken rule's text, or none.
#pragma once

#include <optional>
#include <string>

#include "gpu/internal/vk.h"

namespace nuvra::gpu::detail {

std::optional<std::string> check_buffer_range(const BufferImpl& buffer, BufferUsage needed, std::uint64_t offset,
                                              std::uint64_t size);
std::optional<std::string> check_texture_copy(const TextureImpl& texture, const TexelCopyTextureInfo& where,
                                              Extent3D size, TextureUsage needed);
// `available` bytes of buffer behind the layout's offset base (the buffer's size, or the data's).
std::optional<std::string> check_buffer_layout(Format format, const TexelCopyBufferLayout& layout, Extent3D size,
                                               std::uint64_t available);
VkBufferImageCopy buffer_image_region(const TextureImpl& texture, const TexelCopyTextureInfo& where,
                                      const TexelCopyBufferLayout& layout, Extent3D size);
// The extent of one mip level (1 at least in each dimension; layers are not divided).
Extent3D mip_extent(const TextureDesc& desc, std::uint32_t level);

}  // namespace nuvra::gpu::detail
