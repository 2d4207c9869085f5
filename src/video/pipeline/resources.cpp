#include "video/pipeline/internal/state.h"

namespace nuvra::video::pipeline::internal {

Result<Tex> make_texture(gpu::Device& device, const gpu::TextureDesc& desc) {
    auto texture = device.create_texture(desc);
    if (!texture) return std::unexpected(texture.error());
    auto view = texture->create_view({.label = desc.label});
    if (!view) return std::unexpected(view.error());
    return Tex{std::move(*texture), std::move(*view)};
}

Result<gpu::Buffer> make_uniform(gpu::Device& device, std::string_view label, std::uint64_t size) {
    return device.create_buffer({.label = label, .size = size, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

void write(const State& s, const gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes) {
    if (buffer) s.queue.write_buffer(buffer, offset, bytes);
}

std::uint32_t raised(std::uint32_t side) { return side < 3 ? 2u : side; }

std::uint32_t workgroups(std::uint32_t size, std::uint32_t group) { return std::max(1u, (size + group - 1) / group); }

std::optional<gpu::PassTimestampWrites> timed(gpu::GpuPassTimer* timer, std::string_view name) {
    return timer ? timer->time_pass(name) : std::nullopt;
}

}  // namespace nuvra::video::pipeline::internal
