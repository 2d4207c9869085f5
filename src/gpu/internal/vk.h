// The Vulkan objects behind the GPU layer's handles. Private to src/gpu and its tests.
//
// Lifetimes: every object's state (an *Impl) is reference-counted; handles, views, bind groups
// and recorded command buffers hold references to what they use. When the last reference goes,
// the Vulkan objects are queued for release at the queue's last submitted timeline value and
// destroyed once the GPU has passed it (QueueImpl::reclaim). Every impl keeps its device alive.
//
// Image layouts: every image lives in VK_IMAGE_LAYOUT_GENERAL from its creation on (a barrier in
// the queue's staged commands), swap-chain images only leave it for presentation. Hazards are
// covered by full memory barriers between commands (see EncoderImpl), so no per-resource state
// is tracked. This trades some bandwidth on desktop GPUs for a layer that is small and correct.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/surface.h"

namespace nuvra::gpu::detail {

inline constexpr const char* kLogTarget = "nuvra::gpu";

struct InstanceImpl {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool is_presentation_enabled = false;
    bool has_xcb_surface = false;  // VK_KHR_xcb_surface is enabled
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;  // null without debug utils
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;
    PFN_vkCmdInsertDebugUtilsLabelEXT insert_label = nullptr;
    ~InstanceImpl();
};

struct AdapterImpl {
    std::shared_ptr<InstanceImpl> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    AdapterInfo info;
    DeviceFeatures features;
    DeviceLimits limits;
    std::uint32_t queue_family = 0;  // first family with graphics and compute
};

// Host-visible memory that staged writes are copied from.
struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* mapped = nullptr;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
};

struct DeviceImpl;
struct CommandBufferImpl;

// What one submission holds until the GPU has finished it.
struct InFlight {
    std::uint64_t value = 0;
    std::vector<std::shared_ptr<void>> keep;   // command buffers, staged-write targets
    std::vector<StagingChunk> chunks;          // back to the staging pool afterwards
};

struct Release {
    std::uint64_t value = 0;
    std::function<void()> destroy;  // only Vulkan destroy calls: never drops impl references
};

struct QueueImpl {
    DeviceImpl* device = nullptr;  // owner; QueueImpl lives inside it
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    std::string label;
    VkSemaphore timeline = VK_NULL_HANDLE;
    float timestamp_period_ns = 1.0f;

    mutable std::mutex mutex;  // leaf lock: guards every field below and each vkQueue* call
    std::uint64_t last_submitted = 0;
    // Commands staged since the last submission (writes, first layouts); they run before the
    // commands of the next submission.
    std::shared_ptr<CommandBufferImpl> staged;
    std::vector<StagingChunk> staged_chunks;     // filled since the last submission
    std::vector<StagingChunk> free_chunks;
    std::vector<VkSemaphore> pending_waits;      // binary semaphores the next submission waits on
    std::deque<InFlight> in_flight;
    std::deque<Release> releases;

    std::uint64_t completed_value() const;
    // The staged command buffer, begun on demand. Call with `mutex` held; a failure is returned,
    // not raised, so that the caller raises it after unlocking (handlers may use the queue).
    std::expected<VkCommandBuffer, VkResult> staged_locked();
    // Copies `data` into staging memory (16-byte aligned); as staged_locked.
    std::expected<std::pair<VkBuffer, std::uint64_t>, VkResult> stage_locked(std::span<const std::byte> data);
    // Submits the staged commands, then `buffers` (consumed), waiting on `pending_waits` and
    // signalling the timeline and `signals`; call with `mutex` held. On failure nothing is
    // submitted and the VkResult is returned for the caller to raise once unlocked.
    VkResult submit_locked(std::span<CommandBuffer> buffers, std::span<const VkSemaphoreSubmitInfo> signals = {});
    // Destroys what finished submissions held; takes `mutex` itself, drops references outside it.
    void reclaim();
};

struct DeviceImpl : std::enable_shared_from_this<DeviceImpl> {
    std::shared_ptr<InstanceImpl> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::string label;
    AdapterInfo adapter;
    DeviceFeatures features;
    DeviceLimits limits;
    VkPhysicalDeviceMemoryProperties memory{};
    QueueImpl queue;

    std::mutex pool_mutex;                   // guards free_pools
    std::vector<VkCommandPool> free_pools;   // reset, ready for reuse

    std::mutex handler_mutex;                // guards the two handlers
    std::function<void(const GpuError&)> uncaptured_handler;
    std::function<void(std::string_view)> lost_handler;
    std::atomic<bool> is_lost{false};
    std::atomic<std::uint64_t> next_texture_id{1};
    std::function<bool(std::string_view, std::uint64_t)> refuse_allocation;  // fault tests only

    ~DeviceImpl();

    void name_object(VkObjectType type, std::uint64_t handle, std::string_view name) const;
    // Queues Vulkan destroy calls for when the GPU has passed every submission made so far.
    void defer_release(std::function<void()> destroy);
    // A reset command pool; failures are returned, not raised.
    std::expected<VkCommandPool, VkResult> acquire_pool();
    void recycle_pool(VkCommandPool pool);
    // Takes a pool and begins one labelled command buffer in it for one submission. The pool is
    // set even on failure, for its owner to recycle. Failures are returned, not raised.
    VkResult begin_commands(VkCommandPool& pool, VkCommandBuffer& commands, std::string_view name);
    // Sends an error to the calling thread's innermost matching scope, else to the handler.
    void raise(GpuError error);
    // Turns a failed Vulkan call into the matching GPU error, raises it and returns it.
    GpuError fail_vk(VkResult result, std::string_view what);
    void mark_lost(std::string_view reason);
    // Waits for the queue, then releases everything finished (used on shutdown).
    void drain();
};

struct BufferImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    BufferDesc desc;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* mapped = nullptr;
    ~BufferImpl();
};

struct TextureImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    TextureDesc desc;
    std::uint64_t id = 0;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    bool owns_image = true;  // swap-chain images belong to their swap chain
    ~TextureImpl();
};

struct TextureViewImpl {
    std::shared_ptr<DeviceImpl> device;
    std::shared_ptr<TextureImpl> texture;
    std::string label;
    TextureViewDesc desc;
    VkImageView view = VK_NULL_HANDLE;
    Extent3D size{};
    ~TextureViewImpl();
};

struct SamplerImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    SamplerDesc desc;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerImpl();
};

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
    BindGroupLayoutDesc desc;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::uint32_t dynamic_count = 0;
    ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::shared_ptr<BindGroupLayoutImpl> layout;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> keep;  // the bound buffers, views and samplers
    ~BindGroupImpl();
};

struct PipelineLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ~PipelineLayoutImpl();
};

struct ShaderModuleImpl {
    struct Entry {
        std::string name;
        ShaderStage stage = ShaderStage::Compute;
        VkShaderModule module = VK_NULL_HANDLE;  // its `main` is the entry point
    };
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::vector<Entry> entries;
    const Entry* find(std::string_view name, ShaderStage stage) const;
    ~ShaderModuleImpl();
};

struct ComputePipelineImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::string entry_point;
    std::shared_ptr<PipelineLayoutImpl> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~ComputePipelineImpl();
};

struct RenderPipelineImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::shared_ptr<PipelineLayoutImpl> layout;
    std::vector<Format> color_formats;
    std::optional<Format> depth_format;
    std::uint32_t sample_count = 1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~RenderPipelineImpl();
};

struct QuerySetImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    QuerySetDesc desc;
    VkQueryPool pool = VK_NULL_HANDLE;
    ~QuerySetImpl();
};

struct CommandBufferImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> keep;  // everything the commands use
    ~CommandBufferImpl();
};

// Reaches the state behind public handles.
struct Access {
    template <class H>
    static auto& impl(const H& handle) {
        return *handle.impl_;
    }
    template <class H>
    static const auto& shared(const H& handle) {
        return handle.impl_;
    }
    template <class H>
    static auto& impl_ptr(H& handle) {
        return handle.impl_;
    }
    template <class H, class Impl>
    static H make(std::shared_ptr<Impl> impl) {
        H handle;
        handle.impl_ = std::move(impl);
        return handle;
    }
};

// The object's label, or the caller's file:line when it has none.
std::string label_or_location(std::string_view label, const std::source_location& where);

GpuError validation_error(std::string_view object, std::string_view label, std::string_view rule);
// The Error that the front door returns for a GPU error.
Error to_error(const GpuError& error);
// Raises the error into the calling thread's scopes and returns it as the front door's failure.
std::unexpected<Error> reject(DeviceImpl& device, GpuError error);
// Raises the GPU error of a failed Vulkan call and returns it as the front door's failure.
std::unexpected<Error> reject_vk(DeviceImpl& device, VkResult result, std::string_view what);
// reject() of a validation error about `object` "label".
std::unexpected<Error> reject_invalid(DeviceImpl& device, std::string_view object, std::string_view label,
                                      std::string_view rule);

// A memory type of `bits` with all `required` properties, preferring one that also has
// `preferred`; none when there is no such type.
std::optional<std::uint32_t> find_memory_type(const DeviceImpl& device, std::uint32_t bits,
                                              VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred);

VkFormat to_vk(Format format);
Format format_from_vk(VkFormat format);  // Undefined for formats the layer does not name
VkImageAspectFlags aspect_of(Format format, TextureAspect aspect = TextureAspect::All);
VkShaderStageFlags to_vk(ShaderStage stages);
VkImageUsageFlags image_usage(TextureUsage usage, Format format);
VkCompareOp to_vk(CompareFunction function);

// A full memory barrier: everything written before is visible to everything after.
void full_barrier(VkCommandBuffer commands);
// Moves every level and layer of an image from one layout to another, after all earlier work.
void transition(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                VkImageLayout to);

// The surface of an SDL window on X11, presenting through an X connection of its own (see
// Surface::from_sdl_window); none when the window is not on X11 (surface_x11.cpp).
std::optional<Result<Surface>> x11_window_surface(const Instance& instance, SDL_Window* window);

// The adapter's memory heaps as the driver reports them now (budget and usage with the
// memory-budget extension).
std::vector<MemoryHeap> query_memory_heaps(VkPhysicalDevice physical, bool has_budget);

}  // namespace nuvra::gpu::detail
