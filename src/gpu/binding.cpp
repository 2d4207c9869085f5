// Front doors and lifetimes of bind-group layouts, bind groups and pipeline layouts.
#include <algorithm>
#include <map>

#include <fmt/core.h>

#include "gpu/internal/vk.h"

namespace nuvra::gpu {
namespace detail {
namespace {

bool is_buffer(BindingType type) {
    return type == BindingType::UniformBuffer || type == BindingType::StorageBuffer ||
           type == BindingType::ReadOnlyStorageBuffer;
}

VkDescriptorType descriptor_type(const BindGroupLayoutEntry& entry) {
    switch (entry.type) {
        case BindingType::UniformBuffer:
            return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case BindingType::StorageBuffer:
        case BindingType::ReadOnlyStorageBuffer:
            return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BindingType::Sampler:
        case BindingType::ComparisonSampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
        case BindingType::SampledTexture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingType::StorageTexture: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

std::optional<std::string> check_layout(std::vector<BindGroupLayoutEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i > 0 && entries[i - 1].binding == e.binding) return fmt::format("binding {} is given twice", e.binding);
        if (e.visibility == ShaderStage::None) return fmt::format("binding {} is visible to no stage", e.binding);
        if (e.has_dynamic_offset && !is_buffer(e.type)) return fmt::format("binding {}: only buffers have dynamic offsets", e.binding);
        if (e.type == BindingType::StorageTexture && e.storage_format == Format::Undefined)
            return fmt::format("binding {}: a storage texture needs its format", e.binding);
        if (e.type == BindingType::StorageTexture && e.access != StorageAccess::ReadOnly && has_stage(e.visibility, ShaderStage::Vertex))
            return fmt::format("binding {}: vertex shaders cannot write storage textures", e.binding);
    }
    return std::nullopt;
}

std::optional<std::string> check_buffer_binding(const DeviceImpl& device, const BindGroupLayoutEntry& slot,
                                                const BindGroupEntry& entry, std::uint64_t& size) {
    if (!entry.buffer || !*entry.buffer) return "a buffer is required";
    const BufferImpl& buffer = Access::impl(*entry.buffer);
    const bool is_uniform = slot.type == BindingType::UniformBuffer;
    if (!has(buffer.desc.usage, is_uniform ? BufferUsage::Uniform : BufferUsage::Storage))
        return fmt::format("buffer \"{}\" lacks {} usage", buffer.label, is_uniform ? "uniform" : "storage");
    const std::uint32_t alignment = is_uniform ? device.limits.min_uniform_buffer_offset_alignment
                                               : device.limits.min_storage_buffer_offset_alignment;
    if (alignment && entry.offset % alignment != 0) return fmt::format("offset {} is not a multiple of {}", entry.offset, alignment);
    if (entry.offset >= buffer.desc.size) return fmt::format("offset {} lies outside the buffer", entry.offset);
    size = entry.size ? entry.size : buffer.desc.size - entry.offset;
    if (size > buffer.desc.size - entry.offset) return fmt::format("{} bytes from offset {} exceed the buffer", size, entry.offset);
    const std::uint64_t limit = is_uniform ? device.limits.max_uniform_buffer_binding_size
                                           : device.limits.max_storage_buffer_binding_size;
    if (size > limit) return fmt::format("{} bytes exceed the binding limit {}", size, limit);
    if (size < slot.min_binding_size) return fmt::format("{} bytes are fewer than the layout's minimum {}", size, slot.min_binding_size);
    return std::nullopt;
}

std::optional<std::string> check_sampled_view(const DeviceImpl& device, const BindGroupLayoutEntry& slot,
                                              const TextureViewImpl& view) {
    const TextureDesc& texture = view.texture->desc;
    if (!has(texture.usage, TextureUsage::Sampled)) return fmt::format("texture \"{}\" lacks sampled usage", texture.label);
    if (view.desc.dimension != slot.view_dimension) return "the view's dimension differs from the layout's";
    if (slot.multisampled != (texture.sample_count > 1)) return "the view's sample count differs from the layout's";
    if (slot.sample_type == TextureSampleType::Float) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(device.physical, to_vk(view.desc.format), &props);
        if (!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
            return fmt::format("format {} cannot be filtered: declare it unfilterable", format_name(view.desc.format));
    }
    return std::nullopt;
}

std::optional<std::string> check_storage_view(const BindGroupLayoutEntry& slot, const TextureViewImpl& view) {
    const TextureDesc& texture = view.texture->desc;
    if (!has(texture.usage, TextureUsage::Storage)) return fmt::format("texture \"{}\" lacks storage usage", texture.label);
    if (view.desc.format != slot.storage_format) return "the view's format differs from the layout's storage format";
    if (view.desc.mip_level_count != 1) return "a storage view shows exactly one mip level";
    if (view.desc.dimension != slot.view_dimension) return "the view's dimension differs from the layout's";
    return std::nullopt;
}

// Checks one entry against its layout slot and fills the descriptor it becomes.
std::optional<std::string> describe_entry(const DeviceImpl& device, const BindGroupLayoutEntry& slot,
                                          const BindGroupEntry& entry, VkDescriptorBufferInfo& buffer_info,
                                          VkDescriptorImageInfo& image_info, std::vector<std::shared_ptr<void>>& keep) {
    if (is_buffer(slot.type)) {
        std::uint64_t size = 0;
        if (auto broken = check_buffer_binding(device, slot, entry, size)) return broken;
        const auto& buffer = Access::shared(*entry.buffer);
        buffer_info = {buffer->buffer, entry.offset, size};
        keep.push_back(buffer);
        return std::nullopt;
    }
    if (slot.type == BindingType::Sampler || slot.type == BindingType::ComparisonSampler) {
        if (!entry.sampler || !*entry.sampler) return "a sampler is required";
        const auto& sampler = Access::shared(*entry.sampler);
        if (sampler->desc.compare.has_value() != (slot.type == BindingType::ComparisonSampler))
            return "comparison and plain samplers do not mix";
        image_info.sampler = sampler->sampler;
        keep.push_back(sampler);
        return std::nullopt;
    }
    if (!entry.view || !*entry.view) return "a texture view is required";
    const auto& view = Access::shared(*entry.view);
    auto broken = slot.type == BindingType::StorageTexture ? check_storage_view(slot, *view) : check_sampled_view(device, slot, *view);
    if (broken) return broken;
    image_info = {VK_NULL_HANDLE, view->view, VK_IMAGE_LAYOUT_GENERAL};
    keep.push_back(view);
    return std::nullopt;
}

VkDescriptorPool create_pool(VkDevice device, const std::vector<BindGroupLayoutEntry>& entries) {
    std::map<VkDescriptorType, std::uint32_t> counts;
    for (const auto& e : entries) ++counts[descriptor_type(e)];
    std::vector<VkDescriptorPoolSize> sizes;
    for (auto [type, count] : counts) sizes.push_back({type, count});
    VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, .maxSets = 1,
                                    .poolSizeCount = static_cast<std::uint32_t>(sizes.size()), .pPoolSizes = sizes.data()};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    vkCreateDescriptorPool(device, &info, nullptr, &pool);
    return pool;
}

}  // namespace

BindGroupLayoutImpl::~BindGroupLayoutImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, l = layout] { vkDestroyDescriptorSetLayout(d, l, nullptr); });
}

BindGroupImpl::~BindGroupImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, p = pool] { vkDestroyDescriptorPool(d, p, nullptr); });
}

PipelineLayoutImpl::~PipelineLayoutImpl() {
    if (!device) return;  // never made
    device->defer_release([d = device->device, l = layout] { vkDestroyPipelineLayout(d, l, nullptr); });
}

}  // namespace detail

Result<BindGroupLayout> Device::create_bind_group_layout(const BindGroupLayoutDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    auto impl = std::make_shared<detail::BindGroupLayoutImpl>();
    impl->entries.assign(desc.entries.begin(), desc.entries.end());
    if (auto broken = detail::check_layout(impl->entries))
        return detail::reject_invalid(*impl_, "bind group layout", label, *broken);
    impl->device = impl_;
    impl->label = label;
    impl->desc = {impl->label, impl->entries};
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : impl->entries) {
        bindings.push_back({e.binding, detail::descriptor_type(e), 1, detail::to_vk(e.visibility), nullptr});
        impl->dynamic_count += e.has_dynamic_offset ? 1 : 0;
    }
    VkDescriptorSetLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                         .bindingCount = static_cast<std::uint32_t>(bindings.size()),
                                         .pBindings = bindings.data()};
    if (VkResult r = vkCreateDescriptorSetLayout(impl_->device, &info, nullptr, &impl->layout); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("bind group layout \"{}\": vkCreateDescriptorSetLayout", label));
    impl_->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(impl->layout), label);
    return BindGroupLayout(std::move(impl));
}

Result<BindGroup> Device::create_bind_group(const BindGroupDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (!desc.layout || !*desc.layout) return detail::reject_invalid(*impl_, "bind group", label, "a layout is required");
    const auto& layout = detail::Access::shared(*desc.layout);
    if (desc.entries.size() != layout->entries.size())
        return detail::reject_invalid(*impl_, "bind group", label,
                                      fmt::format("{} entries given, the layout has {}", desc.entries.size(), layout->entries.size()));
    auto impl = std::make_shared<detail::BindGroupImpl>();
    const std::size_t n = layout->entries.size();
    std::vector<VkDescriptorBufferInfo> buffers(n);
    std::vector<VkDescriptorImageInfo> images(n);
    std::vector<VkWriteDescriptorSet> writes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& slot = layout->entries[i];
        const auto entry = std::find_if(desc.entries.begin(), desc.entries.end(),
                                        [&](const auto& e) { return e.binding == slot.binding; });
        std::optional<std::string> broken = entry == desc.entries.end() ? std::optional<std::string>("no entry is given")
            : detail::describe_entry(*impl_, slot, *entry, buffers[i], images[i], impl->keep);
        if (broken)
            return detail::reject_invalid(*impl_, "bind group", label, fmt::format("binding {}: {}", slot.binding, *broken));
        writes[i] = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, .dstBinding = slot.binding, .descriptorCount = 1,
                     .descriptorType = detail::descriptor_type(slot),
                     .pImageInfo = detail::is_buffer(slot.type) ? nullptr : &images[i],
                     .pBufferInfo = detail::is_buffer(slot.type) ? &buffers[i] : nullptr};
    }
    impl->device = impl_;
    impl->label = label;
    impl->layout = layout;
    impl->pool = detail::create_pool(impl_->device, layout->entries);
    VkDescriptorSetAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, .descriptorPool = impl->pool,
                                      .descriptorSetCount = 1, .pSetLayouts = &layout->layout};
    VkResult r = impl->pool ? vkAllocateDescriptorSets(impl_->device, &alloc, &impl->set) : VK_ERROR_OUT_OF_POOL_MEMORY;
    if (r != VK_SUCCESS) return detail::reject_vk(*impl_, r, fmt::format("bind group \"{}\": descriptor set", label));
    for (auto& w : writes) w.dstSet = impl->set;
    vkUpdateDescriptorSets(impl_->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    impl_->name_object(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<std::uint64_t>(impl->set), label);
    return BindGroup(std::move(impl));
}

Result<PipelineLayout> Device::create_pipeline_layout(const PipelineLayoutDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (desc.bind_group_layouts.size() > impl_->limits.max_bind_groups)
        return detail::reject_invalid(*impl_, "pipeline layout", label,
                                      fmt::format("{} bind groups exceed the device's limit {}",
                                                  desc.bind_group_layouts.size(), impl_->limits.max_bind_groups));
    auto impl = std::make_shared<detail::PipelineLayoutImpl>();
    std::vector<VkDescriptorSetLayout> sets;
    for (std::size_t i = 0; i < desc.bind_group_layouts.size(); ++i) {
        const BindGroupLayout* group = desc.bind_group_layouts[i];
        if (!group || !*group)
            return detail::reject_invalid(*impl_, "pipeline layout", label, fmt::format("bind group {} has no layout", i));
        impl->groups.push_back(detail::Access::shared(*group));
        sets.push_back(impl->groups.back()->layout);
    }
    impl->device = impl_;
    impl->label = label;
    VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                    .setLayoutCount = static_cast<std::uint32_t>(sets.size()), .pSetLayouts = sets.data()};
    if (VkResult r = vkCreatePipelineLayout(impl_->device, &info, nullptr, &impl->layout); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("pipeline layout \"{}\": vkCreatePipelineLayout", label));
    impl_->name_object(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(impl->layout), label);
    return PipelineLayout(std::move(impl));
}

const BindGroupLayoutDesc& BindGroupLayout::desc() const { return impl_->desc; }
std::string_view BindGroupLayout::label() const { return impl_->label; }
std::string_view BindGroup::label() const { return impl_->label; }
std::string_view PipelineLayout::label() const { return impl_->label; }

}  // namespace nuvra::gpu
