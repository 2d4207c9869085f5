// src/gpu/device.h: the instance, its adapters, the device and its queue. The device is the one
// front door for creating GPU objects: every descriptor is checked against the device's limits
// before any Vulkan call, and a broken rule comes back as an Error naming the object's label
// (and is raised into the calling thread's error scopes). Device and Queue may be used from
// any thread; error scopes belong to the thread that pushed them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gpu/resources.h"
#include "gpu/types.h"

namespace nuvra::gpu {

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct QueueImpl;
}  // namespace detail

class CommandEncoder;
class Device;
class Surface;

struct InstanceDesc {
    std::string_view application_name = "Nuvra";
    bool presentation = false;  // enable the window-system surface extensions the loader offers
    // Khronos validation layer, only when it is installed; NUVRA_GPU_VALIDATION=1 also asks.
    bool validation = false;
};

struct DeviceDesc {
    std::string_view label = "nuvra-main";
    std::string_view queue_label = "nuvra-main-queue";
    // For fault tests: asked before memory is bound to a texture or buffer, with its label and
    // its size in bytes; when it answers true the creation fails with out of memory exactly as
    // when the driver runs out. Empty in the program. Called on the creating thread.
    std::function<bool(std::string_view label, std::uint64_t bytes)> refuse_allocation;
};

class Adapter {
public:
    Adapter();
    Adapter(const Adapter&);
    Adapter& operator=(const Adapter&);
    ~Adapter();

    const AdapterInfo& info() const;
    const DeviceFeatures& features() const;  // what a device of this adapter can enable
    const DeviceLimits& limits() const;
    // Whether a queue of this adapter can present to the surface.
    bool can_present(const Surface& surface) const;
    // A device with every optional feature the adapter offers (none is required) and one queue
    // that does graphics, compute and presentation.
    Result<Device> request_device(const DeviceDesc& desc = {}) const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::AdapterImpl> impl_;
};

class Instance {
public:
    Instance();
    Instance(Instance&&) noexcept;
    Instance& operator=(Instance&&) noexcept;
    ~Instance();

    static Result<Instance> create(const InstanceDesc& desc = {});
    // Every adapter, in the driver's enumeration order, with its facts read once.
    const std::vector<Adapter>& adapters() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::InstanceImpl> impl_;
    std::vector<Adapter> adapters_;
};

// The device's queue. Cheap to copy; copies share the one queue. Submissions, staged writes and
// waits may come from any thread (the queue serialises them internally; the program's queue
// gate adds its own ordering and statistics on top).
class Queue {
public:
    Queue() = default;
    std::string_view label() const;

    // Submits the command buffers in order (consuming them), preceded by the writes staged since
    // the last submission; returns the submission's index on the queue's timeline. Failures
    // (out of memory, device loss) are raised as GPU errors; the index is then the last one.
    SubmissionIndex submit(std::span<CommandBuffer> buffers);
    SubmissionIndex submit(CommandBuffer buffer);
    // Stages `data` for `buffer` at `offset`; it lands before the commands of the next submission.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
    // Stages texel data for a texture region; layout describes `data`.
    void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, Extent3D size);

    // Blocks until the queue has finished `index` or `timeout` passed; true when finished.
    bool wait(SubmissionIndex index, std::chrono::nanoseconds timeout) const;
    SubmissionIndex completed() const;
    SubmissionIndex last_submitted() const;
    bool is_done(SubmissionIndex index) const { return completed() >= index; }
    // Nanoseconds per timestamp tick.
    float timestamp_period_ns() const;

private:
    friend struct detail::Access;
    explicit Queue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<detail::QueueImpl> impl_;
};

class Device {
public:
    Device();
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    // Waits for the queue to finish and releases everything no handle holds any more.
    ~Device();

    // Another handle on this device, for an owner whose life is not tied to this handle's (the
    // allocator of a picture pool that decoding threads use). The device lives until its last
    // handle and its last object are gone.
    Device share() const;

    std::string_view label() const;
    const AdapterInfo& adapter_info() const;
    const DeviceFeatures& features() const;
    const DeviceLimits& limits() const;
    // The adapter's memory heaps as the driver reports them at this moment: with the
    // memory-budget extension, each heap's budget and current usage.
    std::vector<MemoryHeap> memory_heaps() const;
    Queue queue() const;

    using Where = std::source_location;
    Result<Buffer> create_buffer(const BufferDesc& desc, Where where = Where::current());
    Result<Texture> create_texture(const TextureDesc& desc, Where where = Where::current());
    Result<TextureView> create_texture_view(const Texture& texture, const TextureViewDesc& desc = {},
                                            Where where = Where::current());
    Result<Sampler> create_sampler(const SamplerDesc& desc = {}, Where where = Where::current());
    Result<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDesc& desc, Where where = Where::current());
    Result<BindGroup> create_bind_group(const BindGroupDesc& desc, Where where = Where::current());
    Result<PipelineLayout> create_pipeline_layout(const PipelineLayoutDesc& desc, Where where = Where::current());
    Result<ShaderModule> create_shader_module(const ShaderModuleDesc& desc, Where where = Where::current());
    Result<ComputePipeline> create_compute_pipeline(const ComputePipelineDesc& desc, Where where = Where::current());
    Result<RenderPipeline> create_render_pipeline(const RenderPipelineDesc& desc, Where where = Where::current());
    Result<QuerySet> create_query_set(const QuerySetDesc& desc, Where where = Where::current());
    Result<CommandEncoder> create_command_encoder(const CommandEncoderDesc& desc = {}, Where where = Where::current());

    // Error scopes of the calling thread: errors raised on this thread while a scope is open go
    // to the innermost scope of their kind, which keeps the first; errors outside any scope go
    // to the uncaptured-error handler (default: logged at error level).
    void push_error_scope(ErrorFilter filter);
    // The first error the innermost scope caught, or none. Popping with no scope open on this
    // thread is a validation error of its own.
    std::optional<GpuError> pop_error_scope();
    void set_uncaptured_error_handler(std::function<void(const GpuError&)> handler);
    // Called once, on the thread that found it, when the device is lost; the text says why.
    void set_device_lost_handler(std::function<void(std::string_view reason)> handler);
    bool is_lost() const;

    // Releases the objects and staging memory of finished submissions; any thread.
    void poll();

private:
    friend struct detail::Access;
    std::shared_ptr<detail::DeviceImpl> impl_;
};

}  // namespace nuvra::gpu
