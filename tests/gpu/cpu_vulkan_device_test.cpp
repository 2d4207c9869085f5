// The CPU Vulkan device that gpu and e2e tests run on is present and draws correctly: an image
// cleared to a colour and copied back holds that colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vulkan/vulkan.h>

namespace {

struct Vk {
    VkInstance instance = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    ~Vk() {
        if (device) vkDestroyDevice(device, nullptr);
        if (instance) vkDestroyInstance(instance, nullptr);
    }
};

std::uint32_t memory_type(VkPhysicalDevice gpu, std::uint32_t bits, VkMemoryPropertyFlags flags) {
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(gpu, &props);
    for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return UINT32_MAX;
}

TEST(CpuVulkanDevice, ClearsAnImageAndReadsItBack) {
    Vk vk;
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_1};
    VkInstanceCreateInfo ici{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    ASSERT_EQ(vkCreateInstance(&ici, nullptr, &vk.instance), VK_SUCCESS);

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(vk.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> gpus(count);
    vkEnumeratePhysicalDevices(vk.instance, &count, gpus.data());
    VkPhysicalDevice cpu = VK_NULL_HANDLE;
    for (auto g : gpus) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(g, &p);
        if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) cpu = g;
    }
    ASSERT_NE(cpu, VK_NULL_HANDLE) << "no CPU Vulkan device: is mesa-vulkan-drivers installed?";

    const float priority = 1;
    VkDeviceQueueCreateInfo qci{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, .queueFamilyIndex = 0,
                                .queueCount = 1, .pQueuePriorities = &priority};
    VkDeviceCreateInfo dci{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1,
                           .pQueueCreateInfos = &qci};
    ASSERT_EQ(vkCreateDevice(cpu, &dci, nullptr, &vk.device), VK_SUCCESS);
    VkDevice dev = vk.device;
    VkQueue queue;
    vkGetDeviceQueue(dev, 0, 0, &queue);

    constexpr std::uint32_t size = 16;
    VkImageCreateInfo ii{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO, .imageType = VK_IMAGE_TYPE_2D,
                         .format = VK_FORMAT_R8G8B8A8_UNORM, .extent = {size, size, 1}, .mipLevels = 1,
                         .arrayLayers = 1, .samples = VK_SAMPLE_COUNT_1_BIT, .tiling = VK_IMAGE_TILING_OPTIMAL,
                         .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkImage image;
    ASSERT_EQ(vkCreateImage(dev, &ii, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements ireq;
    vkGetImageMemoryRequirements(dev, image, &ireq);
    VkMemoryAllocateInfo iai{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = ireq.size,
                             .memoryTypeIndex = memory_type(cpu, ireq.memoryTypeBits, 0)};
    VkDeviceMemory image_memory;
    ASSERT_EQ(vkAllocateMemory(dev, &iai, nullptr, &image_memory), VK_SUCCESS);
    vkBindImageMemory(dev, image, image_memory, 0);

    VkBufferCreateInfo bi{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size * size * 4,
                          .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT};
    VkBuffer buffer;
    ASSERT_EQ(vkCreateBuffer(dev, &bi, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements breq;
    vkGetBufferMemoryRequirements(dev, buffer, &breq);
    VkMemoryAllocateInfo bai{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = breq.size,
                             .memoryTypeIndex = memory_type(cpu, breq.memoryTypeBits,
                                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
    VkDeviceMemory buffer_memory;
    ASSERT_EQ(vkAllocateMemory(dev, &bai, nullptr, &buffer_memory), VK_SUCCESS);
    vkBindBufferMemory(dev, buffer, buffer_memory, 0);

    VkCommandPoolCreateInfo pci{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, .queueFamilyIndex = 0};
    VkCommandPool pool;
    vkCreateCommandPool(dev, &pci, nullptr, &pool);
    VkCommandBufferAllocateInfo cai{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, .commandPool = pool,
                                    .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY, .commandBufferCount = 1};
    VkCommandBuffer cmd;
    vkAllocateCommandBuffers(dev, &cai, &cmd);
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &begin);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                 .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                 .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                                 .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                 .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, .image = image,
                                 .subresourceRange = range};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
    VkClearColorValue colour{{30 / 255.0f, 58 / 255.0f, 95 / 255.0f, 1.0f}};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, .imageExtent = {size, size, 1}};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &cmd};
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    vkQueueWaitIdle(queue);

    void* mapped = nullptr;
    vkMapMemory(dev, buffer_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::vector<std::uint8_t> pixels(size * size * 4);
    std::memcpy(pixels.data(), mapped, pixels.size());
    vkUnmapMemory(dev, buffer_memory);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 30) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 1], 58);
        ASSERT_EQ(pixels[i + 2], 95);
        ASSERT_EQ(pixels[i + 3], 255);
    }

    vkDestroyCommandPool(dev, pool, nullptr);
    vkDestroyBuffer(dev, buffer, nullptr);
    vkFreeMemory(dev, buffer_memory, nullptr);
    vkDestroyImage(dev, image, nullptr);
    vkFreeMemory(dev, image_memory, nullptr);
}

}  // namespace
