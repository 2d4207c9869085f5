// The Vulkan instance, its adapters and the facts read from them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "gpu/internal/vk.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace detail {
void raise_layer_validation_message(std::string message);  // errors.cpp
}

namespace {

using detail::kLogTarget;
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

bool validation_layer_installed() {
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    return std::any_of(layers.begin(), layers.end(),
                       [](const auto& l) { return std::strcmp(l.layerName, kValidationLayer) == 0; });
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT type,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    const char* text = data && data->pMessage ? data->pMessage : "";
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) &&
        (type & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT)) {
        detail::raise_layer_validation_message(text);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        NUVRA_LOG_WARN(kLogTarget, "Vulkan: {}", text);
    }
    return VK_FALSE;
}

std::vector<const char*> instance_extensions(const InstanceDesc& desc, bool& debug_utils, bool& presentation) {
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    std::vector<const char*> enabled;
    debug_utils = has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug_utils) enabled.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    presentation = desc.presentation && has_extension(available, "VK_KHR_surface");
    if (presentation) {
        enabled.push_back("VK_KHR_surface");
        for (const char* name : {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface",
                                 "VK_EXT_swapchain_colorspace"})
            if (has_extension(available, name)) enabled.push_back(name);
    } else if (desc.presentation) {
        NUVRA_LOG_WARN(kLogTarget, "the Vulkan loader offers no surface extension: no window presentation");
    }
    return enabled;
}

template <class F>
F load(VkInstance instance, const char* name) {
    return reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}

AdapterKind kind_of(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return AdapterKind::Integrated;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return AdapterKind::Discrete;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return AdapterKind::Virtual;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return AdapterKind::Cpu;
        default: return AdapterKind::Other;
    }
}

DeviceLimits limits_of(const VkPhysicalDeviceLimits& l, std::uint64_t max_buffer_size) {
    return DeviceLimits{
        .max_texture_dimension_1d = l.maxImageDimension1D,
        .max_texture_dimension_2d = l.maxImageDimension2D,
        .max_texture_dimension_3d = l.maxImageDimension3D,
        .max_texture_array_layers = l.maxImageArrayLayers,
        .max_bind_groups = l.maxBoundDescriptorSets,
        .max_buffer_size = max_buffer_size,
        .max_uniform_buffer_binding_size = l.maxUniformBufferRange,
        .max_storage_buffer_binding_size = l.maxStorageBufferRange,
        .min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment),
        .min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment),
        .max_vertex_buffers = l.maxVertexInputBindings,
        .max_vertex_attributes = l.maxVertexInputAttributes,
        .max_vertex_buffer_array_stride = l.maxVertexInputBindingStride,
        .max_color_attachments = l.maxColorAttachments,
        .max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations,
        .max_compute_workgroups_per_dimension = {l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1],
                                                 l.maxComputeWorkGroupCount[2]},
        .max_sampler_anisotropy = l.maxSamplerAnisotropy,
    };
}

bool supports_sixteen_bit_norm(VkPhysicalDevice physical) {
    for (VkFormat f : {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16A16_UNORM}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(physical, f, &props);
        const auto need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
        if ((props.optimalTilingFeatures & need) != need) return false;
    }
    return true;
}

std::shared_ptr<detail::AdapterImpl> describe_adapter(const std::shared_ptr<detail::InstanceImpl>& instance,
                                                      VkPhysicalDevice physical) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());

    VkPhysicalDeviceMaintenance4Properties maintenance4{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    VkPhysicalDeviceDriverProperties driver{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES,
                                            .pNext = &maintenance4};
    VkPhysicalDeviceIDProperties ids{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, .pNext = &driver};
    VkPhysicalDeviceProperties2 props{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &ids};
    vkGetPhysicalDeviceProperties2(physical, &props);
    const auto& p = props.properties;

    auto adapter = std::make_shared<detail::AdapterImpl>();
    adapter->instance = instance;
    adapter->physical = physical;
    AdapterInfo& info = adapter->info;
    info.name = p.deviceName;
    info.kind = kind_of(p.deviceType);
    info.vendor_id = p.vendorID;
    info.device_id = p.deviceID;
    info.driver = driver.driverName;
    info.driver_info = driver.driverInfo;
    info.api_version = p.apiVersion;
    std::copy(std::begin(ids.deviceUUID), std::end(ids.deviceUUID), info.device_uuid.begin());
    if (ids.deviceLUIDValid) {
        std::array<std::uint8_t, 8> luid{};
        std::copy(std::begin(ids.deviceLUID), std::end(ids.deviceLUID), luid.begin());
        info.device_luid = luid;
    }
    const bool has_budget = has_extension(extensions, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    info.memory_heaps = detail::query_memory_heaps(physical, has_budget);

    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    adapter->queue_family = count;  // none found
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        if ((families[i].queueFlags & need) == need) {
            adapter->queue_family = i;
            break;
        }
    }
    const bool family_has_timestamps =
        adapter->queue_family < count && families[adapter->queue_family].timestampValidBits > 0;
    adapter->features.timestamp_queries = p.limits.timestampComputeAndGraphics && family_has_timestamps;
    adapter->features.sixteen_bit_norm_formats = supports_sixteen_bit_norm(physical);
    adapter->limits = limits_of(p.limits, p.apiVersion >= VK_API_VERSION_1_3 ? maintenance4.maxBufferSize
                                                                             : std::uint64_t{1} << 31);
    return adapter;
}

// Object names and command labels; with validation on, layer messages reach the error scopes.
void load_debug_utils(detail::InstanceImpl& impl, bool validation) {
    impl.set_object_name = load<PFN_vkSetDebugUtilsObjectNameEXT>(impl.instance, "vkSetDebugUtilsObjectNameEXT");
    impl.begin_label = load<PFN_vkCmdBeginDebugUtilsLabelEXT>(impl.instance, "vkCmdBeginDebugUtilsLabelEXT");
    impl.end_label = load<PFN_vkCmdEndDebugUtilsLabelEXT>(impl.instance, "vkCmdEndDebugUtilsLabelEXT");
    impl.insert_label = load<PFN_vkCmdInsertDebugUtilsLabelEXT>(impl.instance, "vkCmdInsertDebugUtilsLabelEXT");
    if (!validation) return;
    VkDebugUtilsMessengerCreateInfoEXT messenger{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
        .pfnUserCallback = on_debug_message};
    auto create = load<PFN_vkCreateDebugUtilsMessengerEXT>(impl.instance, "vkCreateDebugUtilsMessengerEXT");
    if (create) create(impl.instance, &messenger, nullptr, &impl.messenger);
}

}  // namespace

namespace detail {
InstanceImpl::~InstanceImpl() {
    if (messenger) {
        auto destroy = load<PFN_vkDestroyDebugUtilsMessengerEXT>(instance, "vkDestroyDebugUtilsMessengerEXT");
        if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}
}  // namespace detail

Instance::Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;
Instance::~Instance() = default;

Result<Instance> Instance::create(const InstanceDesc& desc) {
    auto impl = std::make_shared<detail::InstanceImpl>();
    bool debug_utils = false;
    const auto extensions = instance_extensions(desc, debug_utils, impl->is_presentation_enabled);
    impl->has_xcb_surface = std::any_of(extensions.begin(), extensions.end(),
                                        [](const char* name) { return std::string_view(name) == "VK_KHR_xcb_surface"; });
    const char* env = std::getenv("NUVRA_GPU_VALIDATION");
    const bool wants_validation = desc.validation || (env && std::string_view(env) == "1");
    const bool validation = wants_validation && validation_layer_installed();
    if (wants_validation && !validation)
        NUVRA_LOG_INFO(kLogTarget, "Vulkan validation requested, but {} is not installed", kValidationLayer);

    const std::string app_name(desc.application_name);
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .pApplicationName = app_name.c_str(),
                          .pEngineName = "nuvra-gpu", .apiVersion = VK_API_VERSION_1_3};
    const char* layers[] = {kValidationLayer};
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app,
                              .enabledLayerCount = validation ? 1u : 0u, .ppEnabledLayerNames = layers,
                              .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
                              .ppEnabledExtensionNames = extensions.data()};
    if (VkResult r = vkCreateInstance(&info, nullptr, &impl->instance); r != VK_SUCCESS)
        return fail(ErrorKind::Unsupported, fmt::format("Vulkan instance creation failed (VkResult {})", static_cast<int>(r)));

    if (debug_utils) load_debug_utils(*impl, validation);

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(impl->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(impl->instance, &count, physicals.data());

    Instance instance;
    instance.impl_ = impl;
    for (VkPhysicalDevice physical : physicals) {
        Adapter adapter;
        detail::Access::impl_ptr(adapter) = describe_adapter(impl, physical);
        instance.adapters_.push_back(std::move(adapter));
    }
    return instance;
}

const std::vector<Adapter>& Instance::adapters() const { return adapters_; }

Adapter::Adapter() = default;
Adapter::Adapter(const Adapter&) = default;
Adapter& Adapter::operator=(const Adapter&) = default;
Adapter::~Adapter() = default;

const AdapterInfo& Adapter::info() const { return impl_->info; }
const DeviceFeatures& Adapter::features() const { return impl_->features; }
const DeviceLimits& Adapter::limits() const { return impl_->limits; }

}  // namespace nuvra::gpu

namespace nuvra::gpu::detail {

std::vector<MemoryHeap> query_memory_heaps(VkPhysicalDevice physical, bool has_budget) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 props{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2,
                                           .pNext = has_budget ? &budget : nullptr};
    vkGetPhysicalDeviceMemoryProperties2(physical, &props);
    std::vector<MemoryHeap> heaps;
    for (std::uint32_t i = 0; i < props.memoryProperties.memoryHeapCount; ++i) {
        const auto& heap = props.memoryProperties.memoryHeaps[i];
        MemoryHeap h{.size_bytes = heap.size, .is_device_local = (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0};
        if (has_budget) {
            h.budget_bytes = budget.heapBudget[i];
            h.usage_bytes = budget.heapUsage[i];
        }
        heaps.push_back(h);
    }
    return heaps;
}

}  // namespace nuvra::gpu::detail
