// Command encoding: encoders, compute and render passes, copies and timestamps. Each copy,
// dispatch and pass begins with a full memory barrier, so recorded work always sees what earlier
// work of the queue wrote (see internal/vk.h on why no per-resource state is tracked).
#include <algorithm>

#include <fmt/core.h>

#include "gpu/internal/copy_rules.h"
#include "gpu/internal/vk.h"

namespace nuvra::gpu {
namespace detail {

void full_barrier(VkCommandBuffer commands) {
    VkMemoryBarrier2 barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                             .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                             .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1,
                                .pMemoryBarriers = &barrier};
    vkCmdPipelineBarrier2(commands, &dependency);
}

void transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier2 barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
                                  .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                  .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                                  .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                  .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                                  .oldLayout = from, .newLayout = to,
                                  .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .image = image,
                                  .subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}};
    VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .imageMemoryBarrierCount = 1,
                                .pImageMemoryBarriers = &barrier};
    vkCmdPipelineBarrier2(commands, &dependency);
}

namespace {
constexpr std::size_t kMaxBindGroups = 8;

bool same_entries(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b) {
    if (&a == &b) return true;
    return std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(), [](const auto& x, const auto& y) {
        return x.binding == y.binding && x.visibility == y.visibility && x.type == y.type &&
               x.has_dynamic_offset == y.has_dynamic_offset && x.sample_type == y.sample_type &&
               x.view_dimension == y.view_dimension && x.multisampled == y.multisampled &&
               x.storage_format == y.storage_format && x.access == y.access;
    });
}
}  // namespace

struct EncoderImpl {
    enum class Pass : std::uint8_t { None, Compute, Render };
    struct Bound {
        std::shared_ptr<BindGroupImpl> group;
        std::vector<std::uint32_t> offsets;
        bool is_dirty = false;
    };

    std::shared_ptr<DeviceImpl> device;
    std::string label;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> keep;
    std::optional<std::string> error;  // the first broken rule; recording stops there
    Pass pass = Pass::None;
    bool is_finished = false;

    // State of the open pass.
    std::shared_ptr<PipelineLayoutImpl> layout;
    std::array<Bound, kMaxBindGroups> groups;
    bool has_dispatched = false;
    std::vector<Format> color_formats;
    std::optional<Format> depth_format;
    std::uint32_t sample_count = 1;
    std::optional<std::pair<VkQueryPool, std::uint32_t>> end_timestamp;

    ~EncoderImpl() {
        if (pool) device->recycle_pool(pool);  // never submitted
    }

    void fail(std::string rule) {
        if (!error) error = std::move(rule);
    }
    // Whether a command of this kind may be recorded now; records the broken rule if not.
    bool can_record(Pass expected) {
        if (error) return false;
        if (is_finished) fail("the encoder is already finished");
        else if (pass != expected) fail(expected == Pass::None ? "a pass is still open" : "the command needs an open pass");
        return !error;
    }
    void begin_label(std::string_view name) {
        if (!device->instance->begin_label) return;
        const std::string text(name);
        VkDebugUtilsLabelEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT, .pLabelName = text.c_str()};
        device->instance->begin_label(commands, &info);
    }
    void end_label() {
        if (device->instance->end_label) device->instance->end_label(commands);
    }
    void write_timestamp(VkQueryPool query_pool, std::uint32_t index) {
        vkCmdResetQueryPool(commands, query_pool, index, 1);
        vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, query_pool, index);
    }
    // Checks pass timestamps and writes the first; remembers the one for the end.
    bool begin_timestamps(const std::optional<PassTimestampWrites>& writes) {
        end_timestamp.reset();
        if (!writes) return true;
        if (!writes->query_set || !*writes->query_set) {
            fail("pass timestamps need a query set");
            return false;
        }
        const auto& set = Access::shared(*writes->query_set);
        for (auto index : {writes->beginning_index, writes->end_index})
            if (index && *index >= set->desc.count) {
                fail(fmt::format("timestamp {} is outside query set \"{}\"", *index, set->label));
                return false;
            }
        keep.push_back(set);
        if (writes->beginning_index) write_timestamp(set->pool, *writes->beginning_index);
        if (writes->end_index) end_timestamp = std::pair{set->pool, *writes->end_index};
        return true;
    }
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> offsets) {
        if (index >= kMaxBindGroups || index >= device->limits.max_bind_groups)
            return fail(fmt::format("bind group index {} exceeds the device's limit", index));
        const auto& impl = Access::shared(group);
        if (offsets.size() != impl->layout->dynamic_count)
            return fail(fmt::format("bind group \"{}\" needs {} dynamic offsets, {} given", impl->label,
                                    impl->layout->dynamic_count, offsets.size()));
        groups[index] = {impl, {offsets.begin(), offsets.end()}, true};
        keep.push_back(impl);
    }
    void set_layout(const std::shared_ptr<PipelineLayoutImpl>& pipeline_layout) {
        if (layout != pipeline_layout)
            for (auto& g : groups) g.is_dirty = true;
        layout = pipeline_layout;
    }
    // Binds what changed before a dispatch or draw; false (rule recorded) when a group is missing.
    bool flush_groups(VkPipelineBindPoint point) {
        if (!layout) {
            fail("no pipeline is set");
            return false;
        }
        for (std::size_t i = 0; i < layout->groups.size(); ++i) {
            Bound& bound = groups[i];
            if (!bound.group || !same_entries(*bound.group->layout, *layout->groups[i])) {
                fail(fmt::format("bind group {} is missing or does not match pipeline layout \"{}\"", i, layout->label));
                return false;
            }
            if (!bound.is_dirty) continue;
            vkCmdBindDescriptorSets(commands, point, layout->layout, static_cast<std::uint32_t>(i), 1, &bound.group->set,
                                    static_cast<std::uint32_t>(bound.offsets.size()), bound.offsets.data());
            bound.is_dirty = false;
        }
        return true;
    }
    void reset_pass_state(Pass kind) {
        pass = kind;
        layout.reset();
        groups = {};
        has_dispatched = false;
    }
};

namespace {

struct Attachments {
    std::vector<VkRenderingAttachmentInfo> colors;
    std::optional<VkRenderingAttachmentInfo> depth;
    Extent3D size{};
};

std::optional<std::string> check_attachment(const TextureViewImpl& view, Extent3D& size, bool is_first) {
    const TextureDesc& texture = view.texture->desc;
    if (!has(texture.usage, TextureUsage::RenderTarget)) return fmt::format("texture \"{}\" lacks render-target usage", texture.label);
    if (view.desc.mip_level_count != 1 || view.desc.array_layer_count != 1)
        return fmt::format("view \"{}\" must show one level and one layer", view.label);
    if (!is_first && !(view.size.width == size.width && view.size.height == size.height))
        return "the attachments differ in size";
    size = view.size;
    return std::nullopt;
}

VkRenderingAttachmentInfo attachment_info(const TextureViewImpl& view, LoadOp load, StoreOp store, VkClearValue clear) {
    return {.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO, .imageView = view.view,
            .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
            .loadOp = load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
            .storeOp = store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
            .clearValue = clear};
}

std::optional<std::string> describe_attachments(const RenderPassDesc& desc, EncoderImpl& encoder, Attachments& out) {
    if (desc.color_attachments.empty() && !desc.depth_attachment) return "a render pass needs an attachment";
    encoder.color_formats.clear();
    encoder.depth_format.reset();
    bool is_first = true;
    for (const auto& a : desc.color_attachments) {
        if (!a.view || !*a.view) return "a colour attachment has no view";
        const auto& view = Access::shared(*a.view);
        if (auto broken = check_attachment(*view, out.size, is_first)) return broken;
        if (is_depth_format(view->desc.format)) return "a colour attachment has a depth format";
        is_first = false;
        VkClearValue clear{};
        clear.color = {{static_cast<float>(a.clear_value.r), static_cast<float>(a.clear_value.g),
                        static_cast<float>(a.clear_value.b), static_cast<float>(a.clear_value.a)}};
        auto info = attachment_info(*view, a.load_op, a.store_op, clear);
        if (a.resolve_target && *a.resolve_target) {
            const auto& resolve = Access::shared(*a.resolve_target);
            if (view->texture->desc.sample_count == 1) return "only multisampled attachments are resolved";
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = resolve->view;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
            encoder.keep.push_back(resolve);
        }
        out.colors.push_back(info);
        encoder.color_formats.push_back(view->desc.format);
        encoder.sample_count = view->texture->desc.sample_count;
        encoder.keep.push_back(view);
    }
    if (desc.depth_attachment) {
        const auto& d = *desc.depth_attachment;
        if (!d.view || !*d.view) return "the depth attachment has no view";
        const auto& view = Access::shared(*d.view);
        if (auto broken = check_attachment(*view, out.size, is_first)) return broken;
        if (!is_depth_format(view->desc.format)) return "the depth attachment needs a depth format";
        VkClearValue clear{};
        clear.depthStencil = {d.depth_clear_value, 0};
        out.depth = attachment_info(*view, d.depth_load_op, d.depth_store_op, clear);
        encoder.depth_format = view->desc.format;
        encoder.sample_count = view->texture->desc.sample_count;
        encoder.keep.push_back(view);
    }
    return std::nullopt;
}

}  // namespace
}  // namespace detail

using detail::EncoderImpl;

Result<CommandEncoder> Device::create_command_encoder(const CommandEncoderDesc& desc, Where where) {
    auto impl = std::make_shared<EncoderImpl>();
    impl->device = impl_;
    impl->label = detail::label_or_location(desc.label, where);
    if (VkResult r = impl_->begin_commands(impl->pool, impl->commands, impl->label); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("command encoder \"{}\"", impl->label));
    detail::full_barrier(impl->commands);  // sees everything submitted before it
    return CommandEncoder(std::move(impl));
}

std::string_view CommandEncoder::label() const { return impl_->label; }

ComputePass CommandEncoder::begin_compute_pass(const ComputePassDesc& desc) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return ComputePass(nullptr);
    detail::full_barrier(e.commands);
    if (!e.begin_timestamps(desc.timestamp_writes)) return ComputePass(nullptr);
    e.begin_label(desc.label.empty() ? std::string_view("compute-pass") : desc.label);
    e.reset_pass_state(EncoderImpl::Pass::Compute);
    return ComputePass(impl_.get());
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDesc& desc) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return RenderPass(nullptr);
    detail::Attachments attachments;
    if (auto broken = detail::describe_attachments(desc, e, attachments)) {
        e.fail(fmt::format("render pass \"{}\": {}", desc.label, *broken));
        return RenderPass(nullptr);
    }
    detail::full_barrier(e.commands);
    if (!e.begin_timestamps(desc.timestamp_writes)) return RenderPass(nullptr);
    e.begin_label(desc.label.empty() ? std::string_view("render-pass") : desc.label);
    const Extent3D size = attachments.size;
    VkRenderingInfo info{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO, .renderArea = {{0, 0}, {size.width, size.height}},
                         .layerCount = 1, .colorAttachmentCount = static_cast<std::uint32_t>(attachments.colors.size()),
                         .pColorAttachments = attachments.colors.data(),
                         .pDepthAttachment = attachments.depth ? &*attachments.depth : nullptr};
    vkCmdBeginRendering(e.commands, &info);
    VkViewport viewport{0, 0, static_cast<float>(size.width), static_cast<float>(size.height), 0, 1};
    VkRect2D scissor{{0, 0}, {size.width, size.height}};
    vkCmdSetViewport(e.commands, 0, 1, &viewport);
    vkCmdSetScissor(e.commands, 0, 1, &scissor);
    e.reset_pass_state(EncoderImpl::Pass::Render);
    return RenderPass(impl_.get());
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& src = detail::Access::shared(source);
    const auto& dst = detail::Access::shared(destination);
    auto broken = detail::check_buffer_range(*src, BufferUsage::CopySrc, source_offset, size);
    if (!broken) broken = detail::check_buffer_range(*dst, BufferUsage::CopyDst, destination_offset, size);
    if (broken) return e.fail(fmt::format("copy from \"{}\" to \"{}\": {}", src->label, dst->label, *broken));
    if (size == 0) return;
    detail::full_barrier(e.commands);
    VkBufferCopy region{source_offset, destination_offset, size};
    vkCmdCopyBuffer(e.commands, src->buffer, dst->buffer, 1, &region);
    e.keep.push_back(src);
    e.keep.push_back(dst);
}

void CommandEncoder::copy_buffer_to_texture(const Buffer& source, const TexelCopyBufferLayout& layout,
                                            const TexelCopyTextureInfo& destination, Extent3D size) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& src = detail::Access::shared(source);
    const auto& dst = detail::Access::shared(*destination.texture);
    auto broken = detail::check_texture_copy(*dst, destination, size, TextureUsage::CopyDst);
    if (!broken && !has(src->desc.usage, BufferUsage::CopySrc)) broken = "the buffer lacks copy-source usage";
    if (!broken) broken = detail::check_buffer_layout(dst->desc.format, layout, size, src->desc.size);
    if (broken) return e.fail(fmt::format("copy from \"{}\" to \"{}\": {}", src->label, dst->label, *broken));
    detail::full_barrier(e.commands);
    const VkBufferImageCopy region = detail::buffer_image_region(*dst, destination, layout, size);
    vkCmdCopyBufferToImage(e.commands, src->buffer, dst->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    e.keep.push_back(src);
    e.keep.push_back(dst);
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const Buffer& destination,
                                            const TexelCopyBufferLayout& layout, Extent3D size) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& src = detail::Access::shared(*source.texture);
    const auto& dst = detail::Access::shared(destination);
    auto broken = detail::check_texture_copy(*src, source, size, TextureUsage::CopySrc);
    if (!broken && !has(dst->desc.usage, BufferUsage::CopyDst)) broken = "the buffer lacks copy-destination usage";
    if (!broken) broken = detail::check_buffer_layout(src->desc.format, layout, size, dst->desc.size);
    if (broken) return e.fail(fmt::format("copy from \"{}\" to \"{}\": {}", src->label, dst->label, *broken));
    detail::full_barrier(e.commands);
    const VkBufferImageCopy region = detail::buffer_image_region(*src, source, layout, size);
    vkCmdCopyImageToBuffer(e.commands, src->image, VK_IMAGE_LAYOUT_GENERAL, dst->buffer, 1, &region);
    e.keep.push_back(src);
    e.keep.push_back(dst);
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                                             Extent3D size) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& src = detail::Access::shared(*source.texture);
    const auto& dst = detail::Access::shared(*destination.texture);
    auto broken = detail::check_texture_copy(*src, source, size, TextureUsage::CopySrc);
    if (!broken) broken = detail::check_texture_copy(*dst, destination, size, TextureUsage::CopyDst);
    if (!broken && src->desc.format != dst->desc.format) broken = "the formats differ";
    if (broken) return e.fail(fmt::format("copy from \"{}\" to \"{}\": {}", src->label, dst->label, *broken));
    detail::full_barrier(e.commands);
    const VkBufferImageCopy a = detail::buffer_image_region(*src, source, {}, size);
    const VkBufferImageCopy b = detail::buffer_image_region(*dst, destination, {}, size);
    VkImageCopy region{a.imageSubresource, a.imageOffset, b.imageSubresource, b.imageOffset, a.imageExtent};
    vkCmdCopyImage(e.commands, src->image, VK_IMAGE_LAYOUT_GENERAL, dst->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    e.keep.push_back(src);
    e.keep.push_back(dst);
}

void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset, std::uint64_t size) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& target = detail::Access::shared(buffer);
    if (offset <= target->desc.size && size == 0) size = target->desc.size - offset;
    auto broken = detail::check_buffer_range(*target, BufferUsage::CopyDst, offset, size);
    if (!broken && (offset % 4 != 0 || size % 4 != 0)) broken = "offset and size must be multiples of 4";
    if (broken) return e.fail(fmt::format("clear of \"{}\": {}", target->label, *broken));
    if (size == 0) return;
    detail::full_barrier(e.commands);
    vkCmdFillBuffer(e.commands, target->buffer, offset, size, 0);
    e.keep.push_back(target);
}

void CommandEncoder::write_timestamp(const QuerySet& query_set, std::uint32_t index) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& set = detail::Access::shared(query_set);
    if (index >= set->desc.count) return e.fail(fmt::format("timestamp {} is outside query set \"{}\"", index, set->label));
    e.write_timestamp(set->pool, index);
    e.keep.push_back(set);
}

void CommandEncoder::resolve_query_set(const QuerySet& query_set, std::uint32_t first, std::uint32_t count,
                                       const Buffer& destination, std::uint64_t destination_offset) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None)) return;
    const auto& set = detail::Access::shared(query_set);
    const auto& dst = detail::Access::shared(destination);
    auto broken = detail::check_buffer_range(*dst, BufferUsage::QueryResolve, destination_offset, std::uint64_t{count} * 8);
    if (!broken && (first + std::uint64_t{count} > set->desc.count)) broken = "the queries lie outside the set";
    if (!broken && destination_offset % 8 != 0) broken = "the destination offset must be a multiple of 8";
    if (broken) return e.fail(fmt::format("resolve of \"{}\" into \"{}\": {}", set->label, dst->label, *broken));
    detail::full_barrier(e.commands);
    vkCmdCopyQueryPoolResults(e.commands, set->pool, first, count, dst->buffer, destination_offset, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    e.keep.push_back(set);
    e.keep.push_back(dst);
}

void CommandEncoder::push_debug_group(std::string_view label) {
    if (impl_->can_record(EncoderImpl::Pass::None)) impl_->begin_label(label);
}

void CommandEncoder::pop_debug_group() {
    if (impl_->can_record(EncoderImpl::Pass::None)) impl_->end_label();
}

void CommandEncoder::insert_debug_marker(std::string_view label) {
    EncoderImpl& e = *impl_;
    if (!e.can_record(EncoderImpl::Pass::None) || !e.device->instance->insert_label) return;
    const std::string text(label);
    VkDebugUtilsLabelEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT, .pLabelName = text.c_str()};
    e.device->instance->insert_label(e.commands, &info);
}

Result<CommandBuffer> CommandEncoder::finish() {
    EncoderImpl& e = *impl_;
    e.can_record(EncoderImpl::Pass::None);
    if (e.error) {
        e.is_finished = true;
        return detail::reject_invalid(*e.device, "command encoder", e.label, *e.error);
    }
    // Results written by these commands become readable through mapped buffers once they finish.
    VkMemoryBarrier2 to_host{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                             .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                             .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                             .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
    VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &to_host};
    vkCmdPipelineBarrier2(e.commands, &dependency);
    e.is_finished = true;
    if (VkResult r = vkEndCommandBuffer(e.commands); r != VK_SUCCESS)
        return detail::reject_vk(*e.device, r, fmt::format("command encoder \"{}\": vkEndCommandBuffer", e.label));
    auto buffer = std::make_shared<detail::CommandBufferImpl>();
    buffer->device = e.device;
    buffer->label = e.label;
    buffer->pool = std::exchange(e.pool, VK_NULL_HANDLE);
    buffer->commands = e.commands;
    buffer->keep = std::move(e.keep);
    return CommandBuffer(std::move(buffer));
}


// ---------------------------------------------------------------------------------------------
// Passes

namespace {

// Ends the open pass of `encoder` (null: a pass that never began).
void end_pass(EncoderImpl* encoder, EncoderImpl::Pass kind) {
    if (!encoder || encoder->is_finished || encoder->pass != kind) return;
    if (kind == EncoderImpl::Pass::Render) vkCmdEndRendering(encoder->commands);
    encoder->end_label();
    if (encoder->end_timestamp) encoder->write_timestamp(encoder->end_timestamp->first, encoder->end_timestamp->second);
    encoder->reset_pass_state(EncoderImpl::Pass::None);
}

}  // namespace

ComputePass::ComputePass(ComputePass&& other) noexcept : encoder_(std::exchange(other.encoder_, nullptr)) {}
ComputePass& ComputePass::operator=(ComputePass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::exchange(other.encoder_, nullptr);
    }
    return *this;
}
ComputePass::~ComputePass() { end(); }

void ComputePass::end() {
    end_pass(encoder_, EncoderImpl::Pass::Compute);
    encoder_ = nullptr;
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Compute)) return;
    const auto& impl = detail::Access::shared(pipeline);
    vkCmdBindPipeline(encoder_->commands, VK_PIPELINE_BIND_POINT_COMPUTE, impl->pipeline);
    encoder_->set_layout(impl->layout);
    encoder_->keep.push_back(impl);
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets) {
    if (encoder_ && encoder_->can_record(EncoderImpl::Pass::Compute)) encoder_->set_bind_group(index, group, dynamic_offsets);
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Compute)) return;
    const auto& limit = encoder_->device->limits.max_compute_workgroups_per_dimension;
    if (x > limit[0] || y > limit[1] || z > limit[2])
        return encoder_->fail(fmt::format("dispatch of {}x{}x{} workgroups exceeds the device's limit", x, y, z));
    if (!encoder_->flush_groups(VK_PIPELINE_BIND_POINT_COMPUTE)) return;
    if (encoder_->has_dispatched) detail::full_barrier(encoder_->commands);  // each dispatch sees the last one's writes
    vkCmdDispatch(encoder_->commands, x, y, z);
    encoder_->has_dispatched = true;
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Compute)) return;
    const auto& impl = detail::Access::shared(buffer);
    if (auto broken = detail::check_buffer_range(*impl, BufferUsage::Indirect, offset, 12))
        return encoder_->fail(fmt::format("indirect dispatch from \"{}\": {}", impl->label, *broken));
    if (!encoder_->flush_groups(VK_PIPELINE_BIND_POINT_COMPUTE)) return;
    if (encoder_->has_dispatched) detail::full_barrier(encoder_->commands);
    vkCmdDispatchIndirect(encoder_->commands, impl->buffer, offset);
    encoder_->has_dispatched = true;
    encoder_->keep.push_back(impl);
}

RenderPass::RenderPass(RenderPass&& other) noexcept : encoder_(std::exchange(other.encoder_, nullptr)) {}
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::exchange(other.encoder_, nullptr);
    }
    return *this;
}
RenderPass::~RenderPass() { end(); }

void RenderPass::end() {
    end_pass(encoder_, EncoderImpl::Pass::Render);
    encoder_ = nullptr;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    const auto& impl = detail::Access::shared(pipeline);
    const bool fits = impl->color_formats == encoder_->color_formats && impl->depth_format == encoder_->depth_format &&
                      impl->sample_count == encoder_->sample_count;
    if (!fits) return encoder_->fail(fmt::format("render pipeline \"{}\" does not match the pass's attachments", impl->label));
    vkCmdBindPipeline(encoder_->commands, VK_PIPELINE_BIND_POINT_GRAPHICS, impl->pipeline);
    encoder_->set_layout(impl->layout);
    encoder_->keep.push_back(impl);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets) {
    if (encoder_ && encoder_->can_record(EncoderImpl::Pass::Render)) encoder_->set_bind_group(index, group, dynamic_offsets);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    const auto& impl = detail::Access::shared(buffer);
    if (auto broken = detail::check_buffer_range(*impl, BufferUsage::Vertex, offset, 0))
        return encoder_->fail(fmt::format("vertex buffer \"{}\": {}", impl->label, *broken));
    vkCmdBindVertexBuffers(encoder_->commands, slot, 1, &impl->buffer, &offset);
    encoder_->keep.push_back(impl);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    const auto& impl = detail::Access::shared(buffer);
    if (auto broken = detail::check_buffer_range(*impl, BufferUsage::Index, offset, 0))
        return encoder_->fail(fmt::format("index buffer \"{}\": {}", impl->label, *broken));
    vkCmdBindIndexBuffer(encoder_->commands, impl->buffer, offset,
                         format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    encoder_->keep.push_back(impl);
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    VkViewport viewport{x, y, width, height, min_depth, max_depth};
    vkCmdSetViewport(encoder_->commands, 0, 1, &viewport);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    VkRect2D scissor{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {width, height}};
    vkCmdSetScissor(encoder_->commands, 0, 1, &scissor);
}

void RenderPass::set_blend_constant(const Color& color) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    const float constants[4] = {static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                                static_cast<float>(color.a)};
    vkCmdSetBlendConstants(encoder_->commands, constants);
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    if (encoder_->flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS))
        vkCmdDraw(encoder_->commands, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    if (encoder_->flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS))
        vkCmdDrawIndexed(encoder_->commands, index_count, instance_count, first_index, base_vertex, first_instance);
}

void RenderPass::draw_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_ || !encoder_->can_record(EncoderImpl::Pass::Render)) return;
    const auto& impl = detail::Access::shared(buffer);
    if (auto broken = detail::check_buffer_range(*impl, BufferUsage::Indirect, offset, 16))
        return encoder_->fail(fmt::format("indirect draw from \"{}\": {}", impl->label, *broken));
    if (offset % 4 != 0) return encoder_->fail(fmt::format("indirect draw from \"{}\": offset {} is not a multiple of 4", impl->label, offset));
    if (!encoder_->flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS)) return;
    vkCmdDrawIndirect(encoder_->commands, impl->buffer, offset, 1, 16);
    encoder_->keep.push_back(impl);
}

namespace detail {
CommandBufferImpl::~CommandBufferImpl() {
    if (device) device->recycle_pool(pool);
}
}  // namespace detail

std::string_view CommandBuffer::label() const { return impl_->label; }

}  // namespace nuvra::gpu
