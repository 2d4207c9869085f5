// One stereo frame of a splat scene: its preparation (sizes, resolve parameters, view slots and
// the shared compute pass) and its eye passes (raster into the accumulator, resolve onto the eye).
#include <algorithm>
#include <cmath>
#include <limits>

#include "video/splat/render/render.h"

namespace nuvra::video::splat::render {
namespace {

std::optional<gpu::PassTimestampWrites> timed(gpu::GpuPassTimer* timer, std::string_view name) {
    return timer ? timer->time_pass(name) : std::nullopt;
}

void write_resolve_params(const SplatRenderer& r, const GatedQueue& queue, const StereoCamera& camera, std::uint32_t eye,
                          std::uint32_t full_width, std::uint32_t full_height, std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(std::max(full_width, 1u)), h = static_cast<float>(std::max(full_height, 1u));
    const float exposure = std::exp2(camera.exposure);
    const std::array<float, 8> params{static_cast<float>(width) / w, static_cast<float>(height) / h, 1.0f / w, 1.0f / h,
                                      exposure * (1 + camera.temperature * 0.25f), exposure,
                                      exposure * (1 - camera.temperature * 0.25f), 0.0f};
    queue.write_buffer(r.resolve_params, eye * r.resolve_params_stride, std::as_bytes(std::span(params)));
}

// The shared compute view: the centre eye with both eyes' positions as reference points, so that
// the colours are evaluated for each eye while culling and sorting run once.
SplatView centre_view(const StereoCamera& camera, std::uint32_t width, std::uint32_t height) {
    SplatView view = build_splat_view(camera, kCentreEye, width, height);
    const float o = 0.005f * camera.depth_strength * camera.convergence * std::tan(camera.fov_y / 2) * camera.aspect;
    view.has_reference_points = 1;
    for (int k = 0; k < 3; ++k) {
        view.reference_a[k] = camera.position[k] - o * camera.right[k];
        view.reference_b[k] = camera.position[k] + o * camera.right[k];
    }
    view.reference_a_w = o == 0 || camera.convergence <= 1e-6f ? 0.0f : (1 + camera.pop_out) / camera.convergence;
    return view;
}

}  // namespace

std::uint32_t scaled_extent(std::uint32_t extent, float scale) {
    const double r = std::round(static_cast<double>(extent) * scale);
    const std::uint32_t rounded =
        !(r > 0) ? 0u : r >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                      : static_cast<std::uint32_t>(r);
    return rounded == 0 ? 1u : std::min(rounded, std::max(extent, 1u));
}

SplatFrameSetup prepare_splat_frame(SplatRenderer& renderer, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                                    SplatSceneGpu& scene, const StereoCamera& camera, const SplatTargets& targets,
                                    gpu::GpuPassTimer* timer) {
    SplatFrameSetup setup;
    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        const SplatTarget& t = targets.eyes[eye];
        setup.full_width[eye] = t.width, setup.full_height[eye] = t.height;
        setup.scaled_width[eye] = scaled_extent(t.width, targets.render_scale);
        setup.scaled_height[eye] = scaled_extent(t.height, targets.render_scale);
        write_resolve_params(renderer, queue, camera, eye, t.width, t.height, setup.scaled_width[eye], setup.scaled_height[eye]);
    }
    setup.is_lens_on = camera.aperture > 0;
    const float key_scale = setup.is_lens_on ? renderer.key_scale_fine : renderer.key_scale_coarse;
    const std::uint32_t centre_offset =
        write_splat_view_uniforms(queue, scene, centre_view(camera, setup.scaled_width[0], setup.scaled_height[0]),
                                  setup.scaled_width[0], setup.scaled_height[0], key_scale, 0);
    for (std::uint8_t eye = 0; eye < 2; ++eye)
        setup.view_offset[eye] = write_splat_view_uniforms(
            queue, scene, build_splat_view(camera, eye, setup.scaled_width[eye], setup.scaled_height[eye]),
            setup.scaled_width[eye], setup.scaled_height[eye], key_scale, 0);
    encode_splat_compute_pass(renderer, encoder, scene, centre_offset, timed(timer, "splat-compute"));
    setup.compute_passes = scene.compute_passes.load();
    return setup;
}

Result<void> encode_splat_lens_passes(SplatRenderer& renderer, gpu::Device& device, gpu::CommandEncoder& encoder,
                                      const SplatSceneGpu& scene, const SplatTargets& targets, const SplatFrameSetup& setup,
                                      gpu::GpuPassTimer* timer) {
    constexpr std::size_t kVariant = 1;  // the half-float accumulator
    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        const SplatTarget& target = targets.eyes[eye];
        if (!target.view) continue;
        if (auto kept = ensure_splat_accumulator(renderer.accumulator, device, renderer, kAccumulatorFormats[kVariant],
                                                 setup.full_width[eye], setup.full_height[eye]);
            !kept)
            return kept;
        const SplatAccumulator& accumulator = *renderer.accumulator;
        const SplatTarget into{.clear = {0, 0, 0, 0}, .view = &accumulator.view, .width = setup.scaled_width[eye],
                               .height = setup.scaled_height[eye]};
        std::optional<ScissorRect> scissor = targets.piece_rect;
        encode_splat_raster_pass(renderer, encoder, scene, setup.view_offset[eye], kVariant, into, std::nullopt,
                                 timed(timer, "splat-raster"));
        encode_splat_resolve_pass(renderer, encoder, accumulator, eye, target, scissor, timed(timer, "splat-resolve"));
    }
    return {};
}

}  // namespace nuvra::video::splat::render
