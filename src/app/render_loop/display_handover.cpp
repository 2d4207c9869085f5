#include <algorithm>
#include <cmath>
#include <limits>

#include "app/render_loop/internal/display_handover.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

std::uint32_t even_at_least_two(std::uint32_t value) {
    if (value % 2 == 1) ++value;
    return value < 3 ? 2 : value;
}

std::uint32_t to_u32(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view sr_runtime_error_text(SrRuntimeError error) {
    switch (error) {
        case SrRuntimeError::RuntimeMissing: return "SR Runtime Service not installed";
        case SrRuntimeError::NoContext: return "SDK could not allocate context (driver mismatch?)";
        case SrRuntimeError::NoDisplay: return "no SR display attached or recognized";
        case SrRuntimeError::ZeroResolution: return "display reports zero physical resolution (driver glitch)";
    }
    return "";
}

std::string SharedTextureError::text() const {
    switch (kind) {
        case Kind::NotDirect3d12: return "the GPU device does not share textures with other processes on this system";
        case Kind::ResourceCreation: return "D3D12 CreateCommittedResource: " + system;
        case Kind::FenceCreation: return "D3D12 CreateFence: " + system;
        case Kind::SharedHandle: return "D3D12 CreateSharedHandle for " + what + ": " + system;
        case Kind::HandleDuplication: return "DuplicateHandle for " + what + ": " + system;
        case Kind::QueueSignal: return "D3D12 ID3D12CommandQueue::Signal: " + system;
        case Kind::OtherCall: return what + " failed: " + system;
        case Kind::NullResult: return what + " returned null";
    }
    return what;
}

std::pair<SizePair, SizePair> sr_sbs_target_size(std::optional<SizePair> client_size, std::optional<SizePair> per_eye) {
    SizePair client = client_size.value_or(SizePair{2, 2});
    client.first = std::max(client.first, 2u);
    client.second = std::max(client.second, 2u);
    SizePair target = client;
    if (per_eye) {
        const std::uint32_t w = even_at_least_two(2 * per_eye->first), h = even_at_least_two(per_eye->second);
        const double across = static_cast<double>(w) / client.first, down = static_cast<double>(h) / client.second;
        const double s = std::isnan(across) ? down : std::min(across, down);
        target = {std::max(to_u32(client.first * s), 1u), std::max(to_u32(client.second * s), 1u)};
    }
    if (target.first % 2 == 1) ++target.first;
    if (target.second % 2 == 1) ++target.second;
    return {client, target};
}

void clear_leia_boundary(gpu::Surface& surface, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue) {
    gpu::SurfaceFrame frame = surface.acquire();
    if (frame.status != gpu::SurfaceStatus::Ok && frame.status != gpu::SurfaceStatus::Suboptimal) return;
    auto encoder = device.create_command_encoder({.label = "leia-boundary-main-clear"});
    if (!encoder) return;
    const gpu::RenderPassColorAttachment black[] = {{.view = &frame.view, .clear_value = {0, 0, 0, 1}}};
    encoder->begin_render_pass({.label = "leia-boundary-main-clear-pass", .color_attachments = black}).end();
    auto commands = encoder->finish();
    if (!commands) return;
    queue.submit(std::move(*commands));
    queue.present(surface, std::move(frame));
}

}  // namespace nuvra::app::render_loop::internal
