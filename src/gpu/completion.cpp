#include "gpu/completion.h"

#include <fmt/core.h>

#include "gpu/internal/vk.h"

namespace nuvra::gpu {

namespace detail {
struct CompletionFenceImpl {
    std::shared_ptr<DeviceImpl> device;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    ~CompletionFenceImpl() {
        device->defer_release([d = device->device, s = semaphore] { vkDestroySemaphore(d, s, nullptr); });
    }
};
}  // namespace detail

CompletionFence::CompletionFence() = default;
CompletionFence::CompletionFence(CompletionFence&&) noexcept = default;
CompletionFence& CompletionFence::operator=(CompletionFence&&) noexcept = default;
CompletionFence::~CompletionFence() = default;

std::uint64_t CompletionFence::completed_value() const {
    std::uint64_t value = 0;
    vkGetSemaphoreCounterValue(impl_->device->device, impl_->semaphore, &value);
    return value;
}

Result<CompletionFence> create_completion_fence(Device& device) {
    const auto& owner = detail::Access::shared(device);
    VkSemaphoreTypeCreateInfo type{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
                                   .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE, .initialValue = 0};
    VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, .pNext = &type};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (VkResult r = vkCreateSemaphore(owner->device, &info, nullptr, &semaphore); r != VK_SUCCESS)
        return fail(fmt::format("completion fence creation failed (VkResult {})", static_cast<int>(r)));
    owner->name_object(VK_OBJECT_TYPE_SEMAPHORE, reinterpret_cast<std::uint64_t>(semaphore), "completion-fence");
    CompletionFence fence;
    auto& impl = detail::Access::impl_ptr(fence);
    impl = std::make_shared<detail::CompletionFenceImpl>();
    impl->device = owner;
    impl->semaphore = semaphore;
    return fence;
}

Result<void> signal_completion_fence(const CompletionFence& fence, const Queue& queue, std::uint64_t value) {
    detail::QueueImpl& q = detail::Access::impl(queue);
    const VkSemaphoreSubmitInfo signal{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                                       .semaphore = detail::Access::impl(fence).semaphore, .value = value,
                                       .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
    VkResult result;
    {
        std::lock_guard lock(q.mutex);
        result = q.submit_locked({}, std::span(&signal, 1));
    }
    if (result == VK_SUCCESS) return {};
    return fail(fmt::format("completion fence signal failed (VkResult {})", static_cast<int>(result)));
}

bool wait_on_completion_event(const CompletionFence& fence, std::uint64_t value, std::uint32_t timeout_s) {
    const auto& impl = detail::Access::impl(fence);
    VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO, .semaphoreCount = 1,
                             .pSemaphores = &impl.semaphore, .pValues = &value};
    return vkWaitSemaphores(impl.device->device, &info, std::uint64_t{timeout_s} * 1'000'000'000ull) == VK_SUCCESS;
}

}  // namespace nuvra::gpu
