// src/gpu/commands.h: recording GPU work. A CommandEncoder records copies, timestamps and
// passes into one command buffer; a pass borrows its encoder until it ends. Synchronisation
// between recorded commands is the layer's: every copy, dispatch and pass sees what earlier
// commands of the queue wrote. An encoder and its passes belong to one thread at a time.
// Misuse (a dispatch without a pipeline, a copy out of range) is recorded as a validation error
// that `finish` returns.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"
#include "gpu/resources.h"
#include "gpu/types.h"

namespace nuvra::gpu {

namespace detail {
struct EncoderImpl;
}

class ComputePass {
public:
    ComputePass() = default;
    ComputePass(ComputePass&& other) noexcept;
    ComputePass& operator=(ComputePass&& other) noexcept;
    ~ComputePass();  // ends the pass if still open

    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
    void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void dispatch_workgroups_indirect(const Buffer& buffer, std::uint64_t offset);
    void end();

private:
    friend class CommandEncoder;
    explicit ComputePass(detail::EncoderImpl* encoder) : encoder_(encoder) {}
    detail::EncoderImpl* encoder_ = nullptr;
};

class RenderPass {
public:
    RenderPass() = default;
    RenderPass(RenderPass&& other) noexcept;
    RenderPass& operator=(RenderPass&& other) noexcept;
    ~RenderPass();  // ends the pass if still open

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    // Viewport and scissor start as the whole attachment.
    void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f, float max_depth = 1.0f);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_blend_constant(const Color& color);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    // One draw whose vertex count, instance count, first vertex and first instance (four u32)
    // the GPU reads from `buffer` at `offset` (an Indirect buffer) when the draw runs.
    void draw_indirect(const Buffer& buffer, std::uint64_t offset);
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(detail::EncoderImpl* encoder) : encoder_(encoder) {}
    detail::EncoderImpl* encoder_ = nullptr;
};

class CommandEncoder : public detail::Handle<detail::EncoderImpl> {
public:
    using Handle::Handle;
    std::string_view label() const;

    ComputePass begin_compute_pass(const ComputePassDesc& desc = {});
    RenderPass begin_render_pass(const RenderPassDesc& desc);

    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                               std::uint64_t destination_offset, std::uint64_t size);
    void copy_buffer_to_texture(const Buffer& source, const TexelCopyBufferLayout& layout,
                                const TexelCopyTextureInfo& destination, Extent3D size);
    void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const Buffer& destination,
                                const TexelCopyBufferLayout& layout, Extent3D size);
    void copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                                 Extent3D size);
    // Zeroes [offset, offset + size); size 0: to the end. Offset and size are multiples of 4.
    void clear_buffer(const Buffer& buffer, std::uint64_t offset = 0, std::uint64_t size = 0);

    void write_timestamp(const QuerySet& query_set, std::uint32_t index);
    // Writes `count` 64-bit timestamps (in ticks, see Queue::timestamp_period_ns) to the buffer.
    void resolve_query_set(const QuerySet& query_set, std::uint32_t first, std::uint32_t count,
                           const Buffer& destination, std::uint64_t destination_offset);

    void push_debug_group(std::string_view label);
    void pop_debug_group();
    void insert_debug_marker(std::string_view label);

    // Ends recording. Fails (validation) when a pass is still open or recording broke a rule.
    Result<CommandBuffer> finish();
};

}  // namespace nuvra::gpu
