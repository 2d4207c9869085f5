// Window surfaces and swap chains. Swap-chain pictures are textures the layer does not own; they
// enter the general layout when acquired (recorded before the next submission, which also waits
// for the picture) and leave it for presentation.
#include "gpu/surface.h"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>
#include <SDL_vulkan.h>
#include <fmt/core.h>

#include "gpu/display_color.h"
#include "gpu/internal/vk.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace detail {

Result<TextureView> create_texture_view(DeviceImpl& device, const Texture& texture, const TextureViewDesc& desc,
                                        const std::source_location& where);  // resources.cpp

struct SurfaceImpl {
    struct AcquireSlot {
        VkSemaphore semaphore = VK_NULL_HANDLE;
        std::uint64_t consumed_at = 0;  // queue value after which the semaphore may be reused
    };

    std::shared_ptr<InstanceImpl> instance;
    std::shared_ptr<void> native_owner;  // what the surface presents through; released after it
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::shared_ptr<DeviceImpl> device;  // set by configure
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::optional<SurfaceConfig> config;
    std::string label;
    std::vector<std::shared_ptr<TextureImpl>> images;
    std::vector<Texture> textures;
    std::vector<TextureView> views;
    std::vector<VkSemaphore> presentable;        // per picture: its rendering finished
    std::vector<AcquireSlot> acquire_slots;
    std::vector<std::size_t> slot_of_image;
    std::size_t next_slot = 0;

    ~SurfaceImpl() {
        release_swapchain();
        if (swapchain) vkDestroySwapchainKHR(device->device, swapchain, nullptr);
        if (surface) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
    }

    void wait_idle() {
        if (!device) return;
        {
            std::lock_guard lock(device->queue.mutex);
            vkQueueWaitIdle(device->queue.queue);
        }
        device->queue.reclaim();
    }

    // A picture acquired and never presented (the window changed under it) still has its
    // acquire semaphore queued as a wait, and its layout change staged: both go out with an empty
    // submission before the semaphores and pictures they name are destroyed.
    void submit_pending_acquires() {
        if (!device) return;
        std::lock_guard lock(device->queue.mutex);
        const auto& waits = device->queue.pending_waits;
        const bool ours = std::any_of(waits.begin(), waits.end(), [&](VkSemaphore wait) {
            return std::any_of(acquire_slots.begin(), acquire_slots.end(),
                               [&](const AcquireSlot& slot) { return slot.semaphore == wait; });
        });
        if (ours) device->queue.submit_locked({});
    }

    // Drops the pictures and semaphores of the current swap chain (not the swap chain itself).
    void release_swapchain() {
        submit_pending_acquires();
        wait_idle();
        views.clear();
        textures.clear();
        images.clear();
        if (device) device->queue.reclaim();
        for (VkSemaphore s : presentable) vkDestroySemaphore(device->device, s, nullptr);
        for (const auto& slot : acquire_slots) vkDestroySemaphore(device->device, slot.semaphore, nullptr);
        presentable.clear();
        acquire_slots.clear();
    }
};

namespace {

constexpr const char* kSurfaceTarget = "nuvra::gpu::surface";

ColorSpace color_space_of(VkColorSpaceKHR space) {
    if (space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return ColorSpace::SrgbNonlinear;
    if (space == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT) return ColorSpace::ExtendedSrgbLinear;
    if (space == VK_COLOR_SPACE_HDR10_ST2084_EXT) return ColorSpace::Hdr10St2084;
    return ColorSpace::Other;
}

VkColorSpaceKHR vk_color_space(ColorSpace space) {
    if (space == ColorSpace::ExtendedSrgbLinear) return VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    if (space == ColorSpace::Hdr10St2084) return VK_COLOR_SPACE_HDR10_ST2084_EXT;
    return VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
}

VkPresentModeKHR vk_present_mode(PresentMode mode) {
    switch (mode) {
        case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
        case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
        case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
        case PresentMode::Fifo: break;
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

TextureUsage usages_of(VkImageUsageFlags flags) {
    TextureUsage usage = TextureUsage::None;
    if (flags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) usage = usage | TextureUsage::CopySrc;
    if (flags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) usage = usage | TextureUsage::CopyDst;
    if (flags & VK_IMAGE_USAGE_SAMPLED_BIT) usage = usage | TextureUsage::Sampled;
    if (flags & VK_IMAGE_USAGE_STORAGE_BIT) usage = usage | TextureUsage::Storage;
    if (flags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) usage = usage | TextureUsage::RenderTarget;
    return usage;
}

VkSemaphore make_semaphore(VkDevice device) {
    VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    vkCreateSemaphore(device, &info, nullptr, &semaphore);
    return semaphore;
}

SurfaceStatus status_of(VkResult result, DeviceImpl& device) {
    switch (result) {
        case VK_SUCCESS: return SurfaceStatus::Ok;
        case VK_SUBOPTIMAL_KHR: return SurfaceStatus::Suboptimal;
        case VK_ERROR_OUT_OF_DATE_KHR: return SurfaceStatus::Outdated;
        case VK_TIMEOUT:
        case VK_NOT_READY: return SurfaceStatus::Timeout;
        case VK_ERROR_DEVICE_LOST: device.mark_lost("the device was lost while presenting"); return SurfaceStatus::Lost;
        default: return SurfaceStatus::Lost;
    }
}

std::optional<std::string> check_config(const SurfaceCapabilities& caps, const SurfaceConfig& config) {
    if (config.width == 0 || config.height == 0) return "a size of zero is not allowed";
    if (std::find(caps.formats.begin(), caps.formats.end(), SurfaceFormat{config.format, config.color_space}) == caps.formats.end())
        return fmt::format("format {} in this colour space is not offered", format_name(config.format));
    if (std::find(caps.present_modes.begin(), caps.present_modes.end(), config.present_mode) == caps.present_modes.end())
        return fmt::format("present mode {} is not offered", present_mode_name(config.present_mode));
    if ((static_cast<std::uint32_t>(config.usage) & ~static_cast<std::uint32_t>(caps.usages)) != 0 ||
        config.usage == TextureUsage::None)
        return "the usage is not offered";
    return std::nullopt;
}

SurfaceCapabilities capabilities_of(VkPhysicalDevice physical, VkSurfaceKHR surface) {
    SurfaceCapabilities caps;
    VkSurfaceCapabilitiesKHR vk{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &vk) != VK_SUCCESS) return caps;
    caps.usages = usages_of(vk.supportedUsageFlags);
    caps.min_image_count = vk.minImageCount;
    caps.max_image_count = vk.maxImageCount;
    if (vk.currentExtent.width != UINT32_MAX) caps.current_size = Extent3D{vk.currentExtent.width, vk.currentExtent.height, 1};
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    for (const auto& f : formats) {
        const Format format = format_from_vk(f.format);
        const ColorSpace space = color_space_of(f.colorSpace);
        if (format != Format::Undefined && space != ColorSpace::Other) caps.formats.push_back({format, space});
    }
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
    for (PresentMode m : {PresentMode::Fifo, PresentMode::FifoRelaxed, PresentMode::Immediate, PresentMode::Mailbox})
        if (std::find(modes.begin(), modes.end(), vk_present_mode(m)) != modes.end()) caps.present_modes.push_back(m);
    return caps;
}

// Wraps the swap chain's pictures as textures with one view each.
Result<void> wrap_images(SurfaceImpl& s, const SurfaceConfig& config, VkExtent2D extent) {
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(s.device->device, s.swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(s.device->device, s.swapchain, &count, images.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        auto image = std::make_shared<TextureImpl>();
        image->device = s.device;
        image->label = fmt::format("{}-image-{}", s.label, i);
        image->desc = {.label = image->label, .size = {extent.width, extent.height, 1}, .format = config.format,
                       .usage = config.usage};
        image->id = s.device->next_texture_id.fetch_add(1);
        image->image = images[i];
        image->owns_image = false;
        s.device->name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(images[i]), image->label);
        Texture texture = Access::make<Texture>(image);
        auto view = create_texture_view(*s.device, texture, {}, std::source_location::current());
        if (!view) return std::unexpected(view.error());
        s.images.push_back(image);
        s.textures.push_back(std::move(texture));
        s.views.push_back(std::move(*view));
        s.presentable.push_back(make_semaphore(s.device->device));
    }
    for (std::uint32_t i = 0; i <= count; ++i) s.acquire_slots.push_back({make_semaphore(s.device->device), 0});
    s.slot_of_image.assign(count, 0);
    s.next_slot = 0;
    return {};
}

}  // namespace
}  // namespace detail

std::string_view present_mode_name(PresentMode mode) {
    switch (mode) {
        case PresentMode::FifoRelaxed: return "FifoRelaxed";
        case PresentMode::Immediate: return "Immediate";
        case PresentMode::Mailbox: return "Mailbox";
        case PresentMode::Fifo: break;
    }
    return "Fifo";
}

Surface::Surface() = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;
Surface::~Surface() = default;

Result<Surface> Surface::create(const Instance& instance, const NativeSurfaceFactory& factory,
                                std::shared_ptr<void> native_owner) {
    const auto& owner = detail::Access::shared(instance);
    if (!owner->is_presentation_enabled)
        return fail(ErrorKind::Unsupported, "the GPU instance was created without presentation");
    auto handle = factory(owner->instance);
    if (!handle) return std::unexpected(handle.error());
    Surface surface;
    surface.impl_ = std::make_unique<detail::SurfaceImpl>();
    surface.impl_->instance = owner;
    surface.impl_->native_owner = std::move(native_owner);
    surface.impl_->surface = reinterpret_cast<VkSurfaceKHR>(*handle);
    return surface;
}

Result<Surface> Surface::from_sdl_window(const Instance& instance, SDL_Window* window) {
    if (detail::Access::shared(instance)->has_xcb_surface)
        if (auto on_x11 = detail::x11_window_surface(instance, window)) return std::move(*on_x11);
    return create(instance, [window](void* vk_instance) -> Result<std::uint64_t> {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        if (!SDL_Vulkan_CreateSurface(window, static_cast<VkInstance>(vk_instance), &surface))
            return fail(ErrorKind::Unsupported, fmt::format("window surface creation failed: {}", SDL_GetError()));
        return reinterpret_cast<std::uint64_t>(surface);
    });
}

bool Adapter::can_present(const Surface& surface) const {
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(impl_->physical, impl_->queue_family,
                                         detail::Access::impl(surface).surface, &supported);
    return supported == VK_TRUE;
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
    return detail::capabilities_of(detail::Access::impl(adapter).physical, impl_->surface);
}

Result<void> Surface::configure(Device& device, const SurfaceConfig& config) {
    detail::SurfaceImpl& s = *impl_;
    const auto& owner = detail::Access::shared(device);
    const SurfaceCapabilities caps = detail::capabilities_of(owner->physical, s.surface);
    const std::string label(config.label.empty() ? "surface" : config.label);
    if (auto broken = detail::check_config(caps, config)) return detail::reject_invalid(*owner, "surface", label, *broken);

    if (s.device && s.device != owner) {  // moving to another device: start afresh
        s.release_swapchain();
        vkDestroySwapchainKHR(s.device->device, s.swapchain, nullptr);
        s.swapchain = VK_NULL_HANDLE;
    }
    s.device = owner;
    s.label = label;
    s.release_swapchain();
    VkSurfaceCapabilitiesKHR vk{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(owner->physical, s.surface, &vk);
    const VkExtent2D extent{std::clamp(config.width, vk.minImageExtent.width, vk.maxImageExtent.width),
                            std::clamp(config.height, vk.minImageExtent.height, vk.maxImageExtent.height)};
    std::uint32_t images = std::max(vk.minImageCount, config.desired_maximum_frame_latency + 1);
    if (vk.maxImageCount) images = std::min(images, vk.maxImageCount);
    const VkCompositeAlphaFlagBitsKHR alpha = (vk.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
        ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR : static_cast<VkCompositeAlphaFlagBitsKHR>(vk.supportedCompositeAlpha & -vk.supportedCompositeAlpha);
    VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR, .surface = s.surface, .minImageCount = images,
        .imageFormat = detail::to_vk(config.format), .imageColorSpace = detail::vk_color_space(config.color_space),
        .imageExtent = extent, .imageArrayLayers = 1, .imageUsage = detail::image_usage(config.usage, config.format),
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE, .preTransform = vk.currentTransform, .compositeAlpha = alpha,
        .presentMode = detail::vk_present_mode(config.present_mode), .clipped = VK_TRUE, .oldSwapchain = s.swapchain};
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(owner->device, &info, nullptr, &swapchain);
    if (s.swapchain) vkDestroySwapchainKHR(owner->device, s.swapchain, nullptr);
    s.swapchain = swapchain;
    s.config.reset();
    if (r != VK_SUCCESS) return detail::reject_vk(*owner, r, fmt::format("surface \"{}\": vkCreateSwapchainKHR", label));
    owner->name_object(VK_OBJECT_TYPE_SWAPCHAIN_KHR, reinterpret_cast<std::uint64_t>(swapchain), label);
    if (auto wrapped = detail::wrap_images(s, config, extent); !wrapped) return wrapped;
    s.config = config;
    s.config->label = s.label;
    s.config->width = extent.width;
    s.config->height = extent.height;
    NUVRA_LOG_DEBUG(detail::kSurfaceTarget, "surface \"{}\" configured: {}x{} {} {}, {} pictures", label, extent.width,
                    extent.height, format_name(config.format), present_mode_name(config.present_mode), s.images.size());
    return {};
}

const std::optional<SurfaceConfig>& Surface::config() const { return impl_->config; }

SurfaceFrame Surface::acquire(std::chrono::nanoseconds timeout) {
    detail::SurfaceImpl& s = *impl_;
    SurfaceFrame frame;
    if (!s.config) return frame;  // Outdated: configure first
    auto& slot = s.acquire_slots[s.next_slot];
    Queue queue = detail::Access::make<Queue>(std::shared_ptr<detail::QueueImpl>(s.device, &s.device->queue));
    if (!queue.wait({slot.consumed_at}, timeout)) {
        frame.status = SurfaceStatus::Timeout;
        return frame;
    }
    std::uint32_t index = 0;
    const VkResult r = vkAcquireNextImageKHR(s.device->device, s.swapchain, static_cast<std::uint64_t>(timeout.count()),
                                             slot.semaphore, VK_NULL_HANDLE, &index);
    frame.status = detail::status_of(r, *s.device);
    if (frame.status != SurfaceStatus::Ok && frame.status != SurfaceStatus::Suboptimal) return frame;
    {
        std::lock_guard lock(s.device->queue.mutex);
        s.device->queue.pending_waits.push_back(slot.semaphore);
        if (auto commands = s.device->queue.staged_locked())
            detail::transition(*commands, s.images[index]->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_GENERAL);
    }
    s.slot_of_image[index] = s.next_slot;
    s.next_slot = (s.next_slot + 1) % s.acquire_slots.size();
    frame.image_index = index;
    frame.texture = detail::Access::make<Texture>(s.images[index]);
    frame.view = detail::Access::make<TextureView>(detail::Access::shared(s.views[index]));
    return frame;
}

SurfaceStatus Surface::present(SurfaceFrame frame) {
    detail::SurfaceImpl& s = *impl_;
    if (!s.config || !frame.texture || frame.image_index >= s.images.size()) return SurfaceStatus::Outdated;
    detail::QueueImpl& queue = s.device->queue;
    VkResult result;
    {
        std::lock_guard lock(queue.mutex);
        if (auto commands = queue.staged_locked())
            detail::transition(*commands, s.images[frame.image_index]->image, VK_IMAGE_ASPECT_COLOR_BIT,
                               VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        const VkSemaphoreSubmitInfo done{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO,
                                         .semaphore = s.presentable[frame.image_index],
                                         .stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
        result = queue.submit_locked({}, std::span(&done, 1));
        s.acquire_slots[s.slot_of_image[frame.image_index]].consumed_at = queue.last_submitted;
        if (result == VK_SUCCESS) {
            VkPresentInfoKHR info{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, .waitSemaphoreCount = 1,
                                  .pWaitSemaphores = &s.presentable[frame.image_index], .swapchainCount = 1,
                                  .pSwapchains = &s.swapchain, .pImageIndices = &frame.image_index};
            result = vkQueuePresentKHR(queue.queue, &info);
        }
    }
    queue.reclaim();
    return detail::status_of(result, *s.device);
}

bool force_8bit_output() {
    static const bool is_forced = [] {  // one-time initialisation guard of C++
        const bool on = is_switch_on(std::getenv("NUVRA_FORCE_8BIT_OUTPUT"));
        if (on)
            NUVRA_LOG_INFO(detail::kSurfaceTarget, "{} is set: the window presents through the eight-bit surface",
                           "NUVRA_FORCE_8BIT_OUTPUT");
        return on;
    }();
    return is_forced;
}

}  // namespace nuvra::gpu
