// src/gpu/resources.h: handles of GPU objects. Every handle is move-only, keeps the descriptor
// it was made from (its label included) and releases its Vulkan objects once the queue's
// timeline has passed the last submission that could use them. Objects that refer to others
// (views, bind groups, recorded commands) keep those alive. Handles may be used from any
// thread; a Buffer's mapped bytes are the caller's to synchronise with the GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>

#include "core/result.h"
#include "gpu/types.h"

namespace nuvra::gpu {

namespace detail {
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct ShaderModuleImpl;
struct ComputePipelineImpl;
struct RenderPipelineImpl;
struct QuerySetImpl;
struct CommandBufferImpl;
struct Access;

template <class Impl>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    Handle(Handle&&) noexcept = default;
    Handle& operator=(Handle&&) noexcept = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() = default;

    explicit operator bool() const { return impl_ != nullptr; }

protected:
    std::shared_ptr<Impl> impl_;
    friend struct Access;
};
}  // namespace detail

class Buffer : public detail::Handle<detail::BufferImpl> {
public:
    using Handle::Handle;
    const BufferDesc& desc() const;
    std::string_view label() const;
    std::uint64_t size() const;
    // The buffer's bytes for MapRead and MapWrite buffers (mapped for the buffer's life, coherent
    // with the GPU); empty for others. Read only after the submission that wrote them completed;
    // write only while no submission that reads them is pending.
    std::span<std::byte> mapped() const;
};

class TextureView;

class Texture : public detail::Handle<detail::TextureImpl> {
public:
    using Handle::Handle;
    const TextureDesc& desc() const;
    std::string_view label() const;
    // Unique for the life of the process, never reused: a key for caches of derived objects.
    std::uint64_t id() const;
    // The same checks and errors as Device::create_texture_view.
    Result<TextureView> create_view(const TextureViewDesc& desc = {},
                                    std::source_location where = std::source_location::current()) const;
};

class TextureView : public detail::Handle<detail::TextureViewImpl> {
public:
    using Handle::Handle;
    const TextureViewDesc& desc() const;  // with the format, dimension and counts resolved
    std::string_view label() const;
    std::uint64_t texture_id() const;
    Extent3D size() const;                // of the view's base level
};

class Sampler : public detail::Handle<detail::SamplerImpl> {
public:
    using Handle::Handle;
    const SamplerDesc& desc() const;
    std::string_view label() const;
};

class BindGroupLayout : public detail::Handle<detail::BindGroupLayoutImpl> {
public:
    using Handle::Handle;
    const BindGroupLayoutDesc& desc() const;
    std::string_view label() const;
};

class BindGroup : public detail::Handle<detail::BindGroupImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
};

class PipelineLayout : public detail::Handle<detail::PipelineLayoutImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
};

class ShaderModule : public detail::Handle<detail::ShaderModuleImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
    bool has_entry_point(std::string_view name, ShaderStage stage) const;
};

class ComputePipeline : public detail::Handle<detail::ComputePipelineImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
    std::string_view entry_point() const;
};

class RenderPipeline : public detail::Handle<detail::RenderPipelineImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
};

class QuerySet : public detail::Handle<detail::QuerySetImpl> {
public:
    using Handle::Handle;
    const QuerySetDesc& desc() const;
    std::string_view label() const;
};

// Recorded commands, ready for one submission.
class CommandBuffer : public detail::Handle<detail::CommandBufferImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;
};

}  // namespace nuvra::gpu
