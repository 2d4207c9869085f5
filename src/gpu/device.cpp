// The device: its creation from an adapter, its lifetime services (deferred release, command
// pools, object names) and the Device handle. The object-creating front doors live beside the
// objects they make (resources.cpp, binding.cpp, pipeline.cpp, commands.cpp).
#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "gpu/internal/vk.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

using detail::kLogTarget;

bool has_extension(VkPhysicalDevice physical, const char* name) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, list.data());
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// The Vulkan 1.3 features the layer is built on, and optional core features where offered.
struct FeatureChain {
    VkPhysicalDeviceVulkan13Features v13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceVulkan12Features v12{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, .pNext = &v13};
    VkPhysicalDeviceFeatures2 core{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, .pNext = &v12};
    FeatureChain() = default;
    FeatureChain(const FeatureChain&) = delete;
};

Result<void> choose_features(VkPhysicalDevice physical, FeatureChain& wanted) {
    FeatureChain offered;
    vkGetPhysicalDeviceFeatures2(physical, &offered.core);
    if (!offered.v12.timelineSemaphore || !offered.v13.synchronization2 || !offered.v13.dynamicRendering)
        return fail(ErrorKind::Unsupported, "the adapter lacks timeline semaphores, synchronization2 or dynamic rendering");
    wanted.v12.timelineSemaphore = VK_TRUE;
    wanted.v13.synchronization2 = VK_TRUE;
    wanted.v13.dynamicRendering = VK_TRUE;
    wanted.v13.maintenance4 = offered.v13.maintenance4;
    const auto& o = offered.core.features;
    auto& w = wanted.core.features;
    w.samplerAnisotropy = o.samplerAnisotropy;
    w.independentBlend = o.independentBlend;
    w.fragmentStoresAndAtomics = o.fragmentStoresAndAtomics;
    w.vertexPipelineStoresAndAtomics = o.vertexPipelineStoresAndAtomics;
    w.shaderInt16 = o.shaderInt16;
    w.shaderStorageImageExtendedFormats = o.shaderStorageImageExtendedFormats;
    w.imageCubeArray = o.imageCubeArray;
    return {};
}

Result<VkSemaphore> create_timeline(VkDevice device) {
    VkSemaphoreTypeCreateInfo type{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
                                   .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE, .initialValue = 0};
    VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, .pNext = &type};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (VkResult r = vkCreateSemaphore(device, &info, nullptr, &semaphore); r != VK_SUCCESS)
        return fail(fmt::format("timeline semaphore creation failed (VkResult {})", static_cast<int>(r)));
    return semaphore;
}

// The device's one queue with its timeline semaphore, named after `label`.
Result<void> set_up_queue(detail::DeviceImpl& device, std::uint32_t family, std::string_view label) {
    detail::QueueImpl& queue = device.queue;
    queue.device = &device;
    queue.family = family;
    queue.label = label.empty() ? device.label + "-queue" : std::string(label);
    vkGetDeviceQueue(device.device, family, 0, &queue.queue);
    auto timeline = create_timeline(device.device);
    if (!timeline) return std::unexpected(timeline.error());
    queue.timeline = *timeline;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(device.physical, &props);
    queue.timestamp_period_ns = props.limits.timestampPeriod;
    device.name_object(VK_OBJECT_TYPE_QUEUE, reinterpret_cast<std::uint64_t>(queue.queue), queue.label);
    device.name_object(VK_OBJECT_TYPE_SEMAPHORE, reinterpret_cast<std::uint64_t>(queue.timeline), queue.label + "-timeline");
    return {};
}

}  // namespace

Result<Device> Adapter::request_device(const DeviceDesc& desc) const {
    const std::string label = desc.label.empty() ? "device" : std::string(desc.label);
    auto unsupported = [&](std::string_view why) {
        return fail(ErrorKind::Unsupported, fmt::format("device \"{}\" on {}: {}", label, impl_->info.name, why));
    };
    if (impl_->info.api_version < VK_API_VERSION_1_3) return unsupported("Vulkan 1.3 is required");
    if (impl_->queue_family == UINT32_MAX || impl_->queue_family >= 64) return unsupported("no graphics and compute queue");
    FeatureChain features;
    if (auto ok = choose_features(impl_->physical, features); !ok) return unsupported(ok.error().message);

    std::vector<const char*> extensions;
    if (impl_->instance->is_presentation_enabled && has_extension(impl_->physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (has_extension(impl_->physical, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME))
        extensions.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                       .queueFamilyIndex = impl_->queue_family, .queueCount = 1,
                                       .pQueuePriorities = &priority};
    VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .pNext = &features.core,
                            .queueCreateInfoCount = 1, .pQueueCreateInfos = &queue_info,
                            .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
                            .ppEnabledExtensionNames = extensions.data()};
    auto impl = std::make_shared<detail::DeviceImpl>();
    if (VkResult r = vkCreateDevice(impl_->physical, &info, nullptr, &impl->device); r != VK_SUCCESS)
        return unsupported(fmt::format("vkCreateDevice failed (VkResult {})", static_cast<int>(r)));
    impl->instance = impl_->instance;
    impl->physical = impl_->physical;
    impl->label = label;
    impl->adapter = impl_->info;
    impl->features = impl_->features;
    impl->limits = impl_->limits;
    impl->refuse_allocation = desc.refuse_allocation;
    vkGetPhysicalDeviceMemoryProperties(impl_->physical, &impl->memory);

    if (auto queue = set_up_queue(*impl, impl_->queue_family, desc.queue_label); !queue) return unsupported(queue.error().message);
    impl->name_object(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(impl->device), impl->label);
    NUVRA_LOG_INFO(kLogTarget, "device {} on {} ({}, {})", impl->label, impl->adapter.name,
                   adapter_kind_name(impl->adapter.kind), impl->adapter.driver);
    Device device;
    detail::Access::impl_ptr(device) = std::move(impl);
    return device;
}

namespace detail {

DeviceImpl::~DeviceImpl() {
    if (!device) return;
    vkDeviceWaitIdle(device);
    queue.in_flight.clear();
    for (auto& release : queue.releases) release.destroy();
    queue.releases.clear();
    auto free_chunk = [&](const StagingChunk& chunk) {
        vkDestroyBuffer(device, chunk.buffer, nullptr);
        vkFreeMemory(device, chunk.memory, nullptr);
    };
    std::for_each(queue.free_chunks.begin(), queue.free_chunks.end(), free_chunk);
    std::for_each(queue.staged_chunks.begin(), queue.staged_chunks.end(), free_chunk);
    for (VkSemaphore s : queue.pending_waits) vkDestroySemaphore(device, s, nullptr);
    for (VkCommandPool pool : free_pools) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroySemaphore(device, queue.timeline, nullptr);
    vkDestroyDevice(device, nullptr);
}

void DeviceImpl::name_object(VkObjectType type, std::uint64_t handle, std::string_view name) const {
    if (!instance->set_object_name || !handle) return;
    const std::string text(name);
    VkDebugUtilsObjectNameInfoEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
                                       .objectType = type, .objectHandle = handle, .pObjectName = text.c_str()};
    instance->set_object_name(device, &info);
}

void DeviceImpl::defer_release(std::function<void()> destroy) {
    {
        std::lock_guard lock(queue.mutex);
        if (queue.last_submitted > queue.completed_value()) {
            queue.releases.push_back({queue.last_submitted, std::move(destroy)});
            return;
        }
    }
    destroy();  // nothing submitted since could still use it
}

std::expected<VkCommandPool, VkResult> DeviceImpl::acquire_pool() {
    {
        std::lock_guard lock(pool_mutex);
        if (!free_pools.empty()) {
            VkCommandPool pool = free_pools.back();
            free_pools.pop_back();
            return pool;
        }
    }
    VkCommandPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                 .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, .queueFamilyIndex = queue.family};
    VkCommandPool pool = VK_NULL_HANDLE;
    if (VkResult r = vkCreateCommandPool(device, &info, nullptr, &pool); r != VK_SUCCESS) return std::unexpected(r);
    return pool;
}

VkResult DeviceImpl::begin_commands(VkCommandPool& pool, VkCommandBuffer& commands, std::string_view name) {
    auto acquired = acquire_pool();
    if (!acquired) return acquired.error();
    pool = *acquired;
    VkCommandBufferAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, .commandPool = pool,
                                      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY, .commandBufferCount = 1};
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    VkResult r = vkAllocateCommandBuffers(device, &alloc, &commands);
    if (r == VK_SUCCESS) r = vkBeginCommandBuffer(commands, &begin);
    if (r == VK_SUCCESS) name_object(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(commands), name);
    return r;
}

void DeviceImpl::recycle_pool(VkCommandPool pool) {
    if (!pool) return;
    vkResetCommandPool(device, pool, 0);
    std::lock_guard lock(pool_mutex);
    free_pools.push_back(pool);
}

void DeviceImpl::drain() {
    std::shared_ptr<CommandBufferImpl> unsubmitted;
    {
        std::lock_guard lock(queue.mutex);
        vkQueueWaitIdle(queue.queue);
        unsubmitted = std::move(queue.staged);  // writes nobody will submit any more
    }
    unsubmitted.reset();
    queue.reclaim();
}

std::optional<std::uint32_t> find_memory_type(const DeviceImpl& device, std::uint32_t bits,
                                              VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
    std::optional<std::uint32_t> fallback;
    for (std::uint32_t i = 0; i < device.memory.memoryTypeCount; ++i) {
        if (!(bits & (1u << i))) continue;
        const VkMemoryPropertyFlags flags = device.memory.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        if ((flags & preferred) == preferred) return i;
        if (!fallback) fallback = i;
    }
    return fallback;
}

}  // namespace detail

Device::Device() = default;
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        if (impl_) impl_->drain();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
// Finished submissions hold references back to the device; draining breaks that cycle so the
// device goes as soon as no handle holds it.
Device::~Device() {
    if (impl_) impl_->drain();
}

Device Device::share() const {
    Device other;
    other.impl_ = impl_;
    return other;
}

std::string_view Device::label() const { return impl_->label; }
const AdapterInfo& Device::adapter_info() const { return impl_->adapter; }
const DeviceFeatures& Device::features() const { return impl_->features; }
const DeviceLimits& Device::limits() const { return impl_->limits; }
std::vector<MemoryHeap> Device::memory_heaps() const {
    const bool has_budget = !impl_->adapter.memory_heaps.empty() && impl_->adapter.memory_heaps.front().budget_bytes.has_value();
    return detail::query_memory_heaps(impl_->physical, has_budget);
}
bool Device::is_lost() const { return impl_->is_lost.load(); }
void Device::poll() { impl_->queue.reclaim(); }

Queue Device::queue() const {
    return detail::Access::make<Queue>(std::shared_ptr<detail::QueueImpl>(impl_, &impl_->queue));
}

void Device::set_device_lost_handler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(impl_->handler_mutex);
    impl_->lost_handler = std::move(handler);
}

}  // namespace nuvra::gpu
