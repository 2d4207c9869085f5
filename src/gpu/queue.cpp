// The queue: submissions on a timeline semaphore, writes staged before the next submission,
// waits, and the release of what finished submissions held.
#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "gpu/internal/copy_rules.h"
#include "gpu/internal/vk.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace detail {
namespace {

constexpr std::uint64_t kStagingChunkBytes = 1 << 20;
constexpr std::uint64_t kStagingAlignment = 16;  // a multiple of every texel size used in copies

std::expected<StagingChunk, VkResult> create_chunk(DeviceImpl& device, std::uint64_t size) {
    StagingChunk chunk{.size = size};
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size,
                            .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT};
    if (VkResult r = vkCreateBuffer(device.device, &info, nullptr, &chunk.buffer); r != VK_SUCCESS) return std::unexpected(r);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device.device, chunk.buffer, &req);
    const auto type = find_memory_type(device, req.memoryTypeBits,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0);
    VkMemoryAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = req.size,
                               .memoryTypeIndex = type.value_or(0)};
    VkResult r = type ? vkAllocateMemory(device.device, &alloc, nullptr, &chunk.memory) : VK_ERROR_OUT_OF_DEVICE_MEMORY;
    void* mapped = nullptr;
    if (r == VK_SUCCESS) r = vkBindBufferMemory(device.device, chunk.buffer, chunk.memory, 0);
    if (r == VK_SUCCESS) r = vkMapMemory(device.device, chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (r != VK_SUCCESS) {
        vkDestroyBuffer(device.device, chunk.buffer, nullptr);
        if (chunk.memory) vkFreeMemory(device.device, chunk.memory, nullptr);
        return std::unexpected(r);
    }
    chunk.mapped = static_cast<std::byte*>(mapped);
    return chunk;
}

}  // namespace

std::uint64_t QueueImpl::completed_value() const {
    std::uint64_t value = 0;
    vkGetSemaphoreCounterValue(device->device, timeline, &value);
    return value;
}

std::expected<VkCommandBuffer, VkResult> QueueImpl::staged_locked() {
    if (staged) return staged->commands;
    auto commands = std::make_shared<CommandBufferImpl>();
    commands->device = device->shared_from_this();
    commands->label = label + "-staged";
    if (VkResult r = device->begin_commands(commands->pool, commands->commands, commands->label); r != VK_SUCCESS)
        return std::unexpected(r);
    staged = std::move(commands);
    return staged->commands;
}

std::expected<std::pair<VkBuffer, std::uint64_t>, VkResult> QueueImpl::stage_locked(std::span<const std::byte> data) {
    const std::uint64_t size = data.size();
    StagingChunk* chunk = staged_chunks.empty() ? nullptr : &staged_chunks.back();
    std::uint64_t offset = chunk ? (chunk->used + kStagingAlignment - 1) / kStagingAlignment * kStagingAlignment : 0;
    if (!chunk || offset + size > chunk->size) {
        auto reusable = std::find_if(free_chunks.begin(), free_chunks.end(), [&](const auto& c) { return c.size >= size; });
        if (reusable != free_chunks.end()) {
            staged_chunks.push_back(*reusable);
            free_chunks.erase(reusable);
        } else if (auto fresh = create_chunk(*device, std::max(kStagingChunkBytes, size))) {
            staged_chunks.push_back(*fresh);
        } else {
            return std::unexpected(fresh.error());
        }
        chunk = &staged_chunks.back();
        chunk->used = 0;
        offset = 0;
    }
    std::memcpy(chunk->mapped + offset, data.data(), size);
    chunk->used = offset + size;
    return std::pair{chunk->buffer, offset};
}

VkResult QueueImpl::submit_locked(std::span<CommandBuffer> buffers, std::span<const VkSemaphoreSubmitInfo> signals) {
    const std::uint64_t value = last_submitted + 1;
    InFlight flight{.value = value};
    std::vector<VkCommandBufferSubmitInfo> commands;
    if (staged) {
        vkEndCommandBuffer(staged->commands);
        commands.push_back({.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, .commandBuffer = staged->commands});
        flight.keep.push_back(std::move(staged));
    }
    for (CommandBuffer& buffer : buffers) {
        auto& impl = Access::impl_ptr(buffer);
        if (!impl) continue;
        commands.push_back({.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, .commandBuffer = impl->commands});
        flight.keep.push_back(std::move(impl));
    }
    std::vector<VkSemaphoreSubmitInfo> waits;
    for (VkSemaphore s : pending_waits)
        waits.push_back({.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO, .semaphore = s,
                         .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT});
    std::vector<VkSemaphoreSubmitInfo> signal_infos{{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO, .semaphore = timeline,
                                                     .value = value, .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT}};
    signal_infos.insert(signal_infos.end(), signals.begin(), signals.end());
    VkSubmitInfo2 submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2,
                         .waitSemaphoreInfoCount = static_cast<std::uint32_t>(waits.size()),
                         .pWaitSemaphoreInfos = waits.data(),
                         .commandBufferInfoCount = static_cast<std::uint32_t>(commands.size()),
                         .pCommandBufferInfos = commands.data(),
                         .signalSemaphoreInfoCount = static_cast<std::uint32_t>(signal_infos.size()),
                         .pSignalSemaphoreInfos = signal_infos.data()};
    const VkResult result = vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE);
    if (result == VK_SUCCESS) {
        last_submitted = value;
        pending_waits.clear();
    } else {
        flight.value = last_submitted;  // never ran: released with what is already queued
    }
    flight.chunks = std::move(staged_chunks);
    staged_chunks.clear();
    in_flight.push_back(std::move(flight));
    return result;
}

void QueueImpl::reclaim() {
    std::vector<InFlight> finished;
    std::vector<Release> releasable;
    {
        std::lock_guard lock(mutex);
        const std::uint64_t completed = completed_value();
        while (!in_flight.empty() && in_flight.front().value <= completed) {
            for (StagingChunk& chunk : in_flight.front().chunks) free_chunks.push_back(chunk);
            finished.push_back(std::move(in_flight.front()));
            in_flight.pop_front();
        }
        while (!releases.empty() && releases.front().value <= completed) {
            releasable.push_back(std::move(releases.front()));
            releases.pop_front();
        }
    }
    for (auto& release : releasable) release.destroy();
    finished.clear();  // drops references; their releases may queue behind later submissions
}

}  // namespace detail

namespace {

// Submits under the queue's lock; errors are raised after unlocking, as handlers may use the queue.
SubmissionIndex submit_and_reclaim(detail::QueueImpl& queue, std::span<CommandBuffer> buffers) {
    VkResult result;
    std::uint64_t index;
    {
        std::lock_guard lock(queue.mutex);
        result = queue.submit_locked(buffers);
        index = queue.last_submitted;
    }
    if (result != VK_SUCCESS) queue.device->fail_vk(result, fmt::format("submission to {}", queue.label));
    queue.reclaim();
    return {index};
}

}  // namespace

std::string_view Queue::label() const { return impl_->label; }

SubmissionIndex Queue::submit(std::span<CommandBuffer> buffers) { return submit_and_reclaim(*impl_, buffers); }

SubmissionIndex Queue::submit(CommandBuffer buffer) { return submit_and_reclaim(*impl_, std::span(&buffer, 1)); }

namespace {

// Stages `data` and records `copy(commands, staging buffer, staging offset)` behind a barrier,
// keeping `target` alive until the copy ran; failures are raised once the queue is unlocked.
template <class Copy>
void stage_copy(detail::QueueImpl& queue, std::span<const std::byte> data, std::shared_ptr<void> target, Copy copy) {
    VkResult failure = VK_SUCCESS;
    {
        std::lock_guard lock(queue.mutex);
        auto commands = queue.staged_locked();
        auto staged = commands ? queue.stage_locked(data) : std::unexpected(commands.error());
        if (staged) {
            detail::full_barrier(*commands);
            copy(*commands, staged->first, staged->second);
            queue.staged->keep.push_back(std::move(target));
        } else {
            failure = staged.error();
        }
    }
    if (failure != VK_SUCCESS) queue.device->fail_vk(failure, fmt::format("staged write on {}", queue.label));
}

}  // namespace

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
    const auto& target = detail::Access::shared(buffer);
    if (auto broken = detail::check_buffer_range(*target, BufferUsage::CopyDst, offset, data.size())) {
        impl_->device->raise(detail::validation_error("queue write to buffer", target->label, *broken));
        return;
    }
    if (data.empty()) return;
    stage_copy(*impl_, data, target, [&](VkCommandBuffer commands, VkBuffer staging, std::uint64_t at) {
        VkBufferCopy region{.srcOffset = at, .dstOffset = offset, .size = data.size()};
        vkCmdCopyBuffer(commands, staging, target->buffer, 1, &region);
    });
}

void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3D size) {
    const auto& texture = detail::Access::shared(*destination.texture);
    auto broken = detail::check_texture_copy(*texture, destination, size, TextureUsage::CopyDst);
    if (!broken) broken = detail::check_buffer_layout(texture->desc.format, layout, size, data.size());
    if (broken) {
        impl_->device->raise(detail::validation_error("queue write to texture", texture->label, *broken));
        return;
    }
    stage_copy(*impl_, data, texture, [&](VkCommandBuffer commands, VkBuffer staging, std::uint64_t at) {
        TexelCopyBufferLayout at_staging = layout;
        at_staging.offset += at;
        const VkBufferImageCopy region = detail::buffer_image_region(*texture, destination, at_staging, size);
        vkCmdCopyBufferToImage(commands, staging, texture->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    });
}

bool Queue::wait(SubmissionIndex index, std::chrono::nanoseconds timeout) const {
    VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, .semaphoreCount = 1,
                             .pSemaphores = &impl_->timeline, .pValues = &index.value};
    const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeout.count()));
    const VkResult result = vkWaitSemaphores(impl_->device->device, &info, ns);
    if (result == VK_SUCCESS) {
        impl_->reclaim();
        return true;
    }
    if (result != VK_TIMEOUT) impl_->device->fail_vk(result, "vkWaitSemaphores");
    return false;
}

SubmissionIndex Queue::completed() const { return {impl_->completed_value()}; }

SubmissionIndex Queue::last_submitted() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->last_submitted};
}

float Queue::timestamp_period_ns() const { return impl_->timestamp_period_ns; }

}  // namespace nuvra::gpu
