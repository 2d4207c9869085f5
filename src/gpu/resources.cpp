// Front doors and lifetimes of buffers, textures, views, samplers and query sets.
#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/core.h>

#include "gpu/internal/copy_rules.h"
#include "gpu/internal/vk.h"

namespace nuvra::gpu {
namespace detail {
namespace {

template <class Handle>
std::uint64_t vk_handle(Handle handle) {
    return reinterpret_cast<std::uint64_t>(handle);
}

VkBufferUsageFlags buffer_usage(BufferUsage usage) {
    VkBufferUsageFlags flags = 0;
    if (has(usage, BufferUsage::CopySrc)) flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (has(usage, BufferUsage::CopyDst) || has(usage, BufferUsage::QueryResolve)) flags |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (has(usage, BufferUsage::Index)) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (has(usage, BufferUsage::Vertex)) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (has(usage, BufferUsage::Uniform)) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (has(usage, BufferUsage::Storage)) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (has(usage, BufferUsage::Indirect)) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    return flags;
}

VkImageType image_type(TextureDimension dimension) {
    if (dimension == TextureDimension::D1) return VK_IMAGE_TYPE_1D;
    return dimension == TextureDimension::D3 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
}

bool is_cube_compatible(const TextureDesc& desc) {
    return desc.dimension == TextureDimension::D2 && desc.size.width == desc.size.height &&
           desc.size.depth_or_layers % 6 == 0 && desc.sample_count == 1;
}

std::optional<std::string> check_texture(const DeviceImpl& device, const TextureDesc& desc) {
    const DeviceLimits& l = device.limits;
    const Extent3D& s = desc.size;
    if (desc.format == Format::Undefined) return "the format is undefined";
    if (desc.usage == TextureUsage::None) return "no usage is given";
    if (s.width == 0 || s.height == 0 || s.depth_or_layers == 0) return "a size of zero is not allowed";
    const auto too_large = [](std::uint32_t v, std::uint32_t limit, std::string_view what) -> std::optional<std::string> {
        if (v > limit) return fmt::format("{} {} exceeds the device's limit {}", what, v, limit);
        return std::nullopt;
    };
    std::optional<std::string> broken;
    if (desc.dimension == TextureDimension::D1) {
        broken = too_large(s.width, l.max_texture_dimension_1d, "width");
        if (!broken && (s.height != 1 || s.depth_or_layers != 1)) broken = "a 1D texture has height and depth 1";
    } else if (desc.dimension == TextureDimension::D2) {
        broken = too_large(std::max(s.width, s.height), l.max_texture_dimension_2d, "2D size");
        if (!broken) broken = too_large(s.depth_or_layers, l.max_texture_array_layers, "array layer count");
    } else {
        broken = too_large(std::max({s.width, s.height, s.depth_or_layers}), l.max_texture_dimension_3d, "3D size");
    }
    if (broken) return broken;
    const std::uint32_t largest =
        std::max({s.width, s.height, desc.dimension == TextureDimension::D3 ? s.depth_or_layers : 1u});
    const std::uint32_t max_mips = std::bit_width(largest);
    if (desc.mip_level_count == 0 || desc.mip_level_count > max_mips)
        return fmt::format("{} mip levels given, a {}-texel texture has 1 to {}", desc.mip_level_count, largest, max_mips);
    if (desc.sample_count != 1 && desc.sample_count != 4) return "the sample count must be 1 or 4";
    if (desc.sample_count == 4 && (desc.dimension != TextureDimension::D2 || desc.mip_level_count != 1 ||
                                   s.depth_or_layers != 1 || has(desc.usage, TextureUsage::Storage)))
        return "a multisampled texture is one 2D level and layer, without storage use";
    if (is_depth_format(desc.format) && has(desc.usage, TextureUsage::Storage)) return "depth formats have no storage use";
    if (desc.dimension != TextureDimension::D2 && has(desc.usage, TextureUsage::RenderTarget))
        return "only 2D textures can be render targets";
    VkImageFormatProperties props;
    const VkResult r = vkGetPhysicalDeviceImageFormatProperties(
        device.physical, to_vk(desc.format), image_type(desc.dimension), VK_IMAGE_TILING_OPTIMAL,
        image_usage(desc.usage, desc.format), is_cube_compatible(desc) ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0, &props);
    if (r != VK_SUCCESS) return fmt::format("the device does not support format {} with this usage", format_name(desc.format));
    if (!(props.sampleCounts & desc.sample_count))
        return fmt::format("format {} does not support {} samples", format_name(desc.format), desc.sample_count);
    return std::nullopt;
}

// Fills in what the view descriptor leaves to the texture; returns the broken rule, if any.
std::optional<std::string> resolve_view(const TextureDesc& texture, TextureViewDesc& view) {
    if (view.format == Format::Undefined) view.format = texture.format;
    if (view.format != texture.format)
        return fmt::format("view format {} differs from the texture's {}", format_name(view.format), format_name(texture.format));
    const std::uint32_t layers = texture.dimension == TextureDimension::D3 ? 1 : texture.size.depth_or_layers;
    if (view.base_mip_level >= texture.mip_level_count) return fmt::format("base mip level {} does not exist", view.base_mip_level);
    if (view.mip_level_count == 0) view.mip_level_count = texture.mip_level_count - view.base_mip_level;
    if (view.base_mip_level + view.mip_level_count > texture.mip_level_count) return "the mip range exceeds the texture";
    if (view.base_array_layer >= layers) return fmt::format("base layer {} does not exist", view.base_array_layer);
    if (view.array_layer_count == 0) view.array_layer_count = layers - view.base_array_layer;
    if (view.base_array_layer + view.array_layer_count > layers) return "the layer range exceeds the texture";
    if (view.dimension == ViewDimension::Auto) {
        if (texture.dimension == TextureDimension::D1) view.dimension = ViewDimension::D1;
        else if (texture.dimension == TextureDimension::D3) view.dimension = ViewDimension::D3;
        else view.dimension = view.array_layer_count == 1 ? ViewDimension::D2 : ViewDimension::D2Array;
    }
    const bool is_2d_texture = texture.dimension == TextureDimension::D2;
    switch (view.dimension) {
        case ViewDimension::D1: if (texture.dimension != TextureDimension::D1) return "a 1D view needs a 1D texture"; break;
        case ViewDimension::D3: if (texture.dimension != TextureDimension::D3) return "a 3D view needs a 3D texture"; break;
        case ViewDimension::D2: if (!is_2d_texture || view.array_layer_count != 1) return "a 2D view shows one layer of a 2D texture"; break;
        case ViewDimension::D2Array: if (!is_2d_texture) return "a 2D array view needs a 2D texture"; break;
        case ViewDimension::Cube:
        case ViewDimension::CubeArray:
            if (!is_cube_compatible(texture) || view.array_layer_count % 6 != 0 ||
                (view.dimension == ViewDimension::Cube && view.array_layer_count != 6))
                return "a cube view needs six square layers per cube";
            break;
        case ViewDimension::Auto: break;
    }
    if (view.aspect != TextureAspect::All && !is_depth_format(texture.format)) return "only depth formats have aspects";
    return std::nullopt;
}

VkImageViewType view_type(ViewDimension dimension) {
    switch (dimension) {
        case ViewDimension::D1: return VK_IMAGE_VIEW_TYPE_1D;
        case ViewDimension::D2Array: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        case ViewDimension::Cube: return VK_IMAGE_VIEW_TYPE_CUBE;
        case ViewDimension::CubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        case ViewDimension::D3: return VK_IMAGE_VIEW_TYPE_3D;
        default: return VK_IMAGE_VIEW_TYPE_2D;
    }
}

VkSamplerAddressMode address_mode(AddressMode mode) {
    if (mode == AddressMode::Repeat) return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    if (mode == AddressMode::MirrorRepeat) return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter filter(FilterMode mode) { return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

// Allocates and binds memory for a buffer or image; raises out of memory on failure.
template <class Object, class GetRequirements, class Bind>
VkResult bind_memory(DeviceImpl& device, std::string_view label, Object object, bool host_visible, bool for_reading,
                     VkDeviceMemory& memory, GetRequirements get_requirements, Bind bind) {
    VkMemoryRequirements req;
    get_requirements(device.device, object, &req);
    if (device.refuse_allocation && device.refuse_allocation(label, req.size)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    const VkMemoryPropertyFlags required =
        host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
    const VkMemoryPropertyFlags preferred = host_visible ? (for_reading ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : 0)
                                                         : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    const auto type = find_memory_type(device, req.memoryTypeBits, required, preferred);
    if (!type) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    VkMemoryAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = req.size,
                               .memoryTypeIndex = *type};
    if (VkResult r = vkAllocateMemory(device.device, &alloc, nullptr, &memory); r != VK_SUCCESS) return r;
    return bind(device.device, object, memory, 0);
}

}  // namespace

VkImageUsageFlags image_usage(TextureUsage usage, Format format) {
    VkImageUsageFlags flags = 0;
    if (has(usage, TextureUsage::CopySrc)) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (has(usage, TextureUsage::CopyDst)) flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (has(usage, TextureUsage::Sampled)) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (has(usage, TextureUsage::Storage)) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (has(usage, TextureUsage::RenderTarget))
        flags |= is_depth_format(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return flags;
}

BufferImpl::~BufferImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, b = buffer, m = memory] {
        vkDestroyBuffer(d, b, nullptr);
        vkFreeMemory(d, m, nullptr);
    });
}

TextureImpl::~TextureImpl() {
    if (!device) return;  // never made
    if (!owns_image) return;
    device->defer_release([d = device->device, i = image, m = memory] {
        vkDestroyImage(d, i, nullptr);
        vkFreeMemory(d, m, nullptr);
    });
}

TextureViewImpl::~TextureViewImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, v = view] { vkDestroyImageView(d, v, nullptr); });
}

SamplerImpl::~SamplerImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, s = sampler] { vkDestroySampler(d, s, nullptr); });
}

QuerySetImpl::~QuerySetImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, p = pool] { vkDestroyQueryPool(d, p, nullptr); });
}

}  // namespace detail

using detail::reject;
using detail::reject_invalid;

Result<Buffer> Device::create_buffer(const BufferDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (desc.size == 0) return reject_invalid(*impl_, "buffer", label, "a size of zero is not allowed");
    if (desc.size > impl_->limits.max_buffer_size)
        return reject_invalid(*impl_, "buffer", label,
                              fmt::format("size {} exceeds the device's limit {}", desc.size, impl_->limits.max_buffer_size));
    if (desc.usage == BufferUsage::None) return reject_invalid(*impl_, "buffer", label, "no usage is given");

    auto impl = std::make_shared<detail::BufferImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->desc = desc;
    impl->desc.label = impl->label;
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = desc.size,
                            .usage = detail::buffer_usage(desc.usage)};
    if (VkResult r = vkCreateBuffer(impl_->device, &info, nullptr, &impl->buffer); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("buffer \"{}\": vkCreateBuffer", label));
    const bool mapped = has(desc.usage, BufferUsage::MapRead) || has(desc.usage, BufferUsage::MapWrite);
    VkResult r = detail::bind_memory(*impl_, label, impl->buffer, mapped, has(desc.usage, BufferUsage::MapRead), impl->memory,
                                     vkGetBufferMemoryRequirements, vkBindBufferMemory);
    void* pointer = nullptr;
    if (r == VK_SUCCESS && mapped) r = vkMapMemory(impl_->device, impl->memory, 0, VK_WHOLE_SIZE, 0, &pointer);
    if (r != VK_SUCCESS) {
        return detail::reject_vk(*impl_, r, fmt::format("buffer \"{}\" of {} bytes: memory", label, desc.size));
    }
    impl->mapped = static_cast<std::byte*>(pointer);
    impl_->name_object(VK_OBJECT_TYPE_BUFFER, detail::vk_handle(impl->buffer), label);
    return Buffer(std::move(impl));
}

Result<Texture> Device::create_texture(const TextureDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (auto broken = detail::check_texture(*impl_, desc)) return reject_invalid(*impl_, "texture", label, *broken);

    auto impl = std::make_shared<detail::TextureImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->desc = desc;
    impl->desc.label = impl->label;
    impl->id = impl_->next_texture_id.fetch_add(1);
    const bool is_3d = desc.dimension == TextureDimension::D3;
    VkImageCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .flags = detail::is_cube_compatible(desc) ? VkImageCreateFlags{VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT} : VkImageCreateFlags{0},
        .imageType = detail::image_type(desc.dimension),
        .format = detail::to_vk(desc.format),
        .extent = {desc.size.width, desc.size.height, is_3d ? desc.size.depth_or_layers : 1},
        .mipLevels = desc.mip_level_count,
        .arrayLayers = is_3d ? 1 : desc.size.depth_or_layers,
        .samples = static_cast<VkSampleCountFlagBits>(desc.sample_count),
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = detail::image_usage(desc.usage, desc.format),
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    if (VkResult r = vkCreateImage(impl_->device, &info, nullptr, &impl->image); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("texture \"{}\": vkCreateImage", label));
    if (VkResult r = detail::bind_memory(*impl_, label, impl->image, false, false, impl->memory, vkGetImageMemoryRequirements,
                                         vkBindImageMemory);
        r != VK_SUCCESS) {
        return detail::reject_vk(*impl_, r, fmt::format("texture \"{}\" {}x{}x{} {}: memory", label, desc.size.width,
                                                         desc.size.height, desc.size.depth_or_layers, format_name(desc.format)));
    }
    impl_->name_object(VK_OBJECT_TYPE_IMAGE, detail::vk_handle(impl->image), label);
    std::expected<VkCommandBuffer, VkResult> commands;
    {
        std::lock_guard lock(impl_->queue.mutex);
        commands = impl_->queue.staged_locked();
        if (commands)
            detail::transition(*commands, impl->image, detail::aspect_of(desc.format), VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_GENERAL);
    }
    if (!commands) return detail::reject_vk(*impl_, commands.error(), fmt::format("texture \"{}\": first layout", label));
    return Texture(std::move(impl));
}

namespace detail {
Result<TextureView> create_texture_view(DeviceImpl& device, const Texture& texture, const TextureViewDesc& desc,
                                        const std::source_location& where) {
    const auto& tex = Access::shared(texture);
    DeviceImpl* impl_ = &device;
    const std::string label = detail::label_or_location(desc.label.empty() ? tex->label : desc.label, where);
    TextureViewDesc resolved = desc;
    if (auto broken = detail::resolve_view(tex->desc, resolved)) return reject_invalid(*impl_, "texture view", label, *broken);

    auto impl = std::make_shared<detail::TextureViewImpl>();
    impl->device = device.shared_from_this();
    impl->texture = tex;
    impl->label = label;
    impl->desc = resolved;
    impl->desc.label = impl->label;
    impl->size = detail::mip_extent(tex->desc, resolved.base_mip_level);
    VkImageViewCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = tex->image,
        .viewType = detail::view_type(resolved.dimension),
        .format = detail::to_vk(resolved.format),
        .subresourceRange = {detail::aspect_of(resolved.format, resolved.aspect), resolved.base_mip_level,
                             resolved.mip_level_count, resolved.base_array_layer, resolved.array_layer_count}};
    if (VkResult r = vkCreateImageView(impl_->device, &info, nullptr, &impl->view); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("texture view \"{}\": vkCreateImageView", label));
    impl_->name_object(VK_OBJECT_TYPE_IMAGE_VIEW, detail::vk_handle(impl->view), label);
    return TextureView(std::move(impl));
}
}  // namespace detail

Result<TextureView> Device::create_texture_view(const Texture& texture, const TextureViewDesc& desc, Where where) {
    return detail::create_texture_view(*impl_, texture, desc, where);
}

Result<Sampler> Device::create_sampler(const SamplerDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    const bool all_linear = desc.mag_filter == FilterMode::Linear && desc.min_filter == FilterMode::Linear &&
                            desc.mipmap_filter == FilterMode::Linear;
    if (desc.max_anisotropy == 0) return reject_invalid(*impl_, "sampler", label, "the anisotropy must be at least 1");
    if (desc.max_anisotropy > 1 && !all_linear)
        return reject_invalid(*impl_, "sampler", label, "anisotropic filtering needs linear filters");
    if (!(desc.lod_min_clamp >= 0 && desc.lod_max_clamp >= desc.lod_min_clamp))
        return reject_invalid(*impl_, "sampler", label, "the level-of-detail clamp is not an ordered range from 0");

    auto impl = std::make_shared<detail::SamplerImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->desc = desc;
    impl->desc.label = impl->label;
    const float anisotropy = std::min<float>(desc.max_anisotropy, impl_->limits.max_sampler_anisotropy);
    VkSamplerCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = detail::filter(desc.mag_filter),
        .minFilter = detail::filter(desc.min_filter),
        .mipmapMode = desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = detail::address_mode(desc.address_u),
        .addressModeV = detail::address_mode(desc.address_v),
        .addressModeW = detail::address_mode(desc.address_w),
        .anisotropyEnable = anisotropy > 1.0f ? VK_TRUE : VK_FALSE,
        .maxAnisotropy = anisotropy,
        .compareEnable = desc.compare ? VK_TRUE : VK_FALSE,
        .compareOp = detail::to_vk(desc.compare.value_or(CompareFunction::Always)),
        .minLod = desc.lod_min_clamp,
        .maxLod = desc.lod_max_clamp};
    if (VkResult r = vkCreateSampler(impl_->device, &info, nullptr, &impl->sampler); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("sampler \"{}\": vkCreateSampler", label));
    impl_->name_object(VK_OBJECT_TYPE_SAMPLER, detail::vk_handle(impl->sampler), label);
    return Sampler(std::move(impl));
}

Result<QuerySet> Device::create_query_set(const QuerySetDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (!impl_->features.timestamp_queries) return reject_invalid(*impl_, "query set", label, "the device has no timestamps");
    if (desc.count == 0 || desc.count > 4096) return reject_invalid(*impl_, "query set", label, "the count must be 1 to 4096");

    auto impl = std::make_shared<detail::QuerySetImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->desc = desc;
    impl->desc.label = impl->label;
    VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, .queryType = VK_QUERY_TYPE_TIMESTAMP,
                               .queryCount = desc.count};
    if (VkResult r = vkCreateQueryPool(impl_->device, &info, nullptr, &impl->pool); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("query set \"{}\": vkCreateQueryPool", label));
    impl_->name_object(VK_OBJECT_TYPE_QUERY_POOL, detail::vk_handle(impl->pool), label);
    return QuerySet(std::move(impl));
}

Result<TextureView> Texture::create_view(const TextureViewDesc& desc, std::source_location where) const {
    return detail::create_texture_view(*impl_->device, *this, desc, where);
}

const BufferDesc& Buffer::desc() const { return impl_->desc; }
std::string_view Buffer::label() const { return impl_->label; }
std::uint64_t Buffer::size() const { return impl_->desc.size; }
std::span<std::byte> Buffer::mapped() const {
    return impl_->mapped ? std::span<std::byte>(impl_->mapped, impl_->desc.size) : std::span<std::byte>();
}
const TextureDesc& Texture::desc() const { return impl_->desc; }
std::string_view Texture::label() const { return impl_->label; }
std::uint64_t Texture::id() const { return impl_->id; }
const TextureViewDesc& TextureView::desc() const { return impl_->desc; }
std::string_view TextureView::label() const { return impl_->label; }
std::uint64_t TextureView::texture_id() const { return impl_->texture->id; }
Extent3D TextureView::size() const { return impl_->size; }
const SamplerDesc& Sampler::desc() const { return impl_->desc; }
std::string_view Sampler::label() const { return impl_->label; }
const QuerySetDesc& QuerySet::desc() const { return impl_->desc; }
std::string_view QuerySet::label() const { return impl_->label; }

}  // namespace nuvra::gpu
