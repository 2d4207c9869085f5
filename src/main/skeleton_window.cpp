#include "main/skeleton_window.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>
#include <fmt/core.h>
#include <vulkan/vulkan.h>

#include "logging/logging.h"

namespace nuvra::main {
namespace {
constexpr const char* kLogTarget = "nuvra::main";

Error vk_error(const char* what, VkResult result) {
    return Error(fmt::format("{} failed (VkResult {})", what, static_cast<int>(result)));
}

// Prefers a real GPU; the CPU device (lavapipe) is the fallback where there is none.
int device_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
        default: return 4;
    }
}

class SkeletonRenderer {
public:
    SkeletonRenderer(SDL_Window* window, SkeletonColour colour) : window_(window), colour_(colour) {}
    ~SkeletonRenderer() { destroy(); }
    SkeletonRenderer(const SkeletonRenderer&) = delete;
    SkeletonRenderer& operator=(const SkeletonRenderer&) = delete;

    Result<void> init();
    Result<void> draw_frame();
    void request_resize() { needs_resize_ = true; }

private:
    Result<void> create_swapchain();
    void destroy_swapchain();
    void destroy();

    SDL_Window* window_;
    SkeletonColour colour_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    VkSemaphore acquired_ = VK_NULL_HANDLE, rendered_ = VK_NULL_HANDLE;
    VkFence frame_done_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    std::vector<VkImage> images_;
    bool needs_resize_ = false;
};

Result<void> SkeletonRenderer::init() {
    unsigned int ext_count = 0;
    SDL_Vulkan_GetInstanceExtensions(window_, &ext_count, nullptr);
    std::vector<const char*> extensions(ext_count);
    SDL_Vulkan_GetInstanceExtensions(window_, &ext_count, extensions.data());

    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .pApplicationName = "Nuvra",
                          .apiVersion = VK_API_VERSION_1_1};
    VkInstanceCreateInfo ici{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app,
                             .enabledExtensionCount = ext_count, .ppEnabledExtensionNames = extensions.data()};
    if (VkResult r = vkCreateInstance(&ici, nullptr, &instance_); r != VK_SUCCESS)
        return std::unexpected(vk_error("vkCreateInstance", r));
    if (!SDL_Vulkan_CreateSurface(window_, instance_, &surface_))
        return fail(fmt::format("SDL_Vulkan_CreateSurface failed: {}", SDL_GetError()));

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    int best_rank = 99;
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(candidate, &props);
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        for (std::uint32_t f = 0; f < families; ++f) {
            VkBool32 can_present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, surface_, &can_present);
            if (can_present && device_rank(props.deviceType) < best_rank) {
                best_rank = device_rank(props.deviceType);
                physical_ = candidate;
                queue_family_ = f;
            }
        }
    }
    if (!physical_) return fail("no Vulkan device can present to the window");
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical_, &props);
    NUVRA_LOG_INFO_F(kLogTarget, ({{"device", props.deviceName}}), "skeleton: using Vulkan device");

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                .queueFamilyIndex = queue_family_, .queueCount = 1,
                                .pQueuePriorities = &priority};
    const char* swapchain_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1,
                           .pQueueCreateInfos = &qci, .enabledExtensionCount = 1,
                           .ppEnabledExtensionNames = &swapchain_ext};
    if (VkResult r = vkCreateDevice(physical_, &dci, nullptr, &device_); r != VK_SUCCESS)
        return std::unexpected(vk_error("vkCreateDevice", r));
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

    VkCommandPoolCreateInfo pci{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                .queueFamilyIndex = queue_family_};
    vkCreateCommandPool(device_, &pci, nullptr, &pool_);
    VkCommandBufferAllocateInfo cai{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                    .commandPool = pool_, .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                    .commandBufferCount = 1};
    vkAllocateCommandBuffers(device_, &cai, &cmd_);
    VkSemaphoreCreateInfo sci{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(device_, &sci, nullptr, &acquired_);
    vkCreateSemaphore(device_, &sci, nullptr, &rendered_);
    VkFenceCreateInfo fci{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    vkCreateFence(device_, &fci, nullptr, &frame_done_);
    return create_swapchain();
}

Result<void> SkeletonRenderer::create_swapchain() {
    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, formats.data());
    if (formats.empty()) return fail("the window offers no surface formats");
    // A UNORM format keeps the cleared bytes exactly as given (no sRGB encoding on the way out).
    VkSurfaceFormatKHR format = formats[0];
    for (const auto& f : formats)
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) format = f;

    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        extent = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    if (extent.width == 0 || extent.height == 0) return {};  // minimised: nothing to draw into
    std::uint32_t image_count = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount) image_count = std::min(image_count, caps.maxImageCount);

    VkSwapchainKHR old = swapchain_;
    VkSwapchainCreateInfoKHR sci{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR, .surface = surface_,
        .minImageCount = image_count, .imageFormat = format.format, .imageColorSpace = format.colorSpace,
        .imageExtent = extent, .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE, .preTransform = caps.currentTransform,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, .presentMode = VK_PRESENT_MODE_FIFO_KHR,
        .clipped = VK_TRUE, .oldSwapchain = old};
    if (VkResult r = vkCreateSwapchainKHR(device_, &sci, nullptr, &swapchain_); r != VK_SUCCESS)
        return std::unexpected(vk_error("vkCreateSwapchainKHR", r));
    if (old) vkDestroySwapchainKHR(device_, old, nullptr);
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, images_.data());
    return {};
}

void SkeletonRenderer::destroy_swapchain() {
    if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    images_.clear();
}

Result<void> SkeletonRenderer::draw_frame() {
    if (needs_resize_) {
        vkDeviceWaitIdle(device_);
        needs_resize_ = false;
        if (auto r = create_swapchain(); !r) return r;
    }
    if (!swapchain_) return {};
    vkWaitForFences(device_, 1, &frame_done_, VK_TRUE, UINT64_MAX);
    std::uint32_t index = 0;
    VkResult acquired = vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        needs_resize_ = true;
        return {};
    }
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR)
        return std::unexpected(vk_error("vkAcquireNextImageKHR", acquired));
    vkResetFences(device_, 1, &frame_done_);

    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    vkBeginCommandBuffer(cmd_, &begin);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier to_clear{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                  .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                  .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                                  .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                  .image = images_[index], .subresourceRange = range};
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_clear);
    VkClearColorValue clear{{colour_.r / 255.0f, colour_.g / 255.0f, colour_.b / 255.0f, 1.0f}};
    vkCmdClearColorImage(cmd_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    VkImageMemoryBarrier to_present = to_clear;
    to_present.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_present.dstAccessMask = 0;
    to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_present);
    vkEndCommandBuffer(cmd_);

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &acquired_, .pWaitDstStageMask = &wait_stage,
                        .commandBufferCount = 1, .pCommandBuffers = &cmd_,
                        .signalSemaphoreCount = 1, .pSignalSemaphores = &rendered_};
    if (VkResult r = vkQueueSubmit(queue_, 1, &submit, frame_done_); r != VK_SUCCESS)
        return std::unexpected(vk_error("vkQueueSubmit", r));
    VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, .waitSemaphoreCount = 1,
                             .pWaitSemaphores = &rendered_, .swapchainCount = 1,
                             .pSwapchains = &swapchain_, .pImageIndices = &index};
    VkResult presented = vkQueuePresentKHR(queue_, &present);
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) needs_resize_ = true;
    else if (presented != VK_SUCCESS) return std::unexpected(vk_error("vkQueuePresentKHR", presented));
    return {};
}

void SkeletonRenderer::destroy() {
    if (device_) {
        vkDeviceWaitIdle(device_);
        destroy_swapchain();
        vkDestroyFence(device_, frame_done_, nullptr);
        vkDestroySemaphore(device_, rendered_, nullptr);
        vkDestroySemaphore(device_, acquired_, nullptr);
        vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

struct SdlSession {
    bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    ~SdlSession() { SDL_Quit(); }
};

}  // namespace

Result<void> run_skeleton_window(SkeletonColour colour) {
    SdlSession sdl;
    if (!sdl.ok) return fail(fmt::format("SDL_Init failed: {}", SDL_GetError()));
    std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)> window(
        SDL_CreateWindow("Nuvra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                         SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI),
        &SDL_DestroyWindow);
    if (!window) return fail(fmt::format("SDL_CreateWindow failed: {}", SDL_GetError()));

    SkeletonRenderer renderer(window.get(), colour);
    if (auto r = renderer.init(); !r) return r;

    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) running = false;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                renderer.request_resize();
        }
        if (!running) break;
        if (auto r = renderer.draw_frame(); !r) return r;
    }
    return {};
}

}  // namespace nuvra::main
