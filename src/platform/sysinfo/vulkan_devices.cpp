// Graphics devices as Vulkan enumerates them, through an instance made for this query only.
#include <algorithm>
#include <cstring>
#include <vulkan/vulkan.h>

#include "platform/sysinfo/sysinfo.h"

namespace nuvra::platform::sysinfo {
namespace {

DeviceKind kind_of(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceKind::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceKind::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceKind::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceKind::Cpu;
        default: return DeviceKind::Other;
    }
}

bool has_device_extension(VkPhysicalDevice physical, const char* name) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    return std::ranges::any_of(extensions, [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Heap sizes and, with VK_EXT_memory_budget, what the driver allows and uses of them.
void read_memory(VkPhysicalDevice physical, GraphicsDevice& device) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    const bool has_budget = has_device_extension(physical, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    VkPhysicalDeviceMemoryProperties2 memory{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2,
                                             .pNext = has_budget ? &budget : nullptr};
    vkGetPhysicalDeviceMemoryProperties2(physical, &memory);
    const bool owns_memory = device.kind == DeviceKind::DiscreteGpu || device.kind == DeviceKind::VirtualGpu;
    MemoryUse local, non_local;
    for (std::uint32_t i = 0; i < memory.memoryProperties.memoryHeapCount; ++i) {
        const VkMemoryHeap& heap = memory.memoryProperties.memoryHeaps[i];
        const bool is_local = (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
        if (is_local && owns_memory) device.dedicated_video_memory += heap.size;
        else device.shared_system_memory += heap.size;
        MemoryUse& use = is_local ? local : non_local;
        use.budget_bytes += budget.heapBudget[i];
        use.usage_bytes += budget.heapUsage[i];
    }
    if (has_budget) {
        device.local_memory = local;
        device.non_local_memory = non_local;
    }
}

GraphicsDevice describe(VkPhysicalDevice physical) {
    VkPhysicalDeviceDriverProperties driver{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceIDProperties id{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 props{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &id};
    VkPhysicalDeviceProperties basic;
    vkGetPhysicalDeviceProperties(physical, &basic);
    const bool has_driver_props = basic.apiVersion >= VK_API_VERSION_1_2;
    if (has_driver_props) id.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &props);

    GraphicsDevice device{
        .name = std::string(props.properties.deviceName,
                            strnlen(props.properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE)),
        .vendor_id = props.properties.vendorID,
        .device_id = props.properties.deviceID,
        .kind = kind_of(props.properties.deviceType),
        .driver_version = props.properties.driverVersion,
    };
    std::copy(std::begin(id.deviceUUID), std::end(id.deviceUUID), device.uuid.begin());
    if (has_driver_props) {
        device.driver_text = std::string(driver.driverName, strnlen(driver.driverName, VK_MAX_DRIVER_NAME_SIZE));
        const std::string info(driver.driverInfo, strnlen(driver.driverInfo, VK_MAX_DRIVER_INFO_SIZE));
        if (!info.empty()) device.driver_text += (device.driver_text.empty() ? "" : " ") + info;
    }
    read_memory(physical, device);
    return device;
}

class VulkanDeviceSource final : public GraphicsDeviceSource {
public:
    std::vector<GraphicsDevice> devices() const override {
        const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .pApplicationName = "Nuvra",
                                    .apiVersion = VK_API_VERSION_1_2};
        const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
        VkInstance instance = VK_NULL_HANDLE;
        if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return {};
        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        std::vector<VkPhysicalDevice> physicals(count);
        std::vector<GraphicsDevice> out;
        if (vkEnumeratePhysicalDevices(instance, &count, physicals.data()) >= VK_SUCCESS) {
            physicals.resize(count);
            for (VkPhysicalDevice physical : physicals) out.push_back(describe(physical));
        }
        vkDestroyInstance(instance, nullptr);
        return out;
    }
};

}  // namespace

std::unique_ptr<GraphicsDeviceSource> vulkan_device_source() { return std::make_unique<VulkanDeviceSource>(); }

}  // namespace nuvra::platform::sysinfo
