// The editor histogram: a compute pass that counts the edited views into one storage buffer, and
// its read-back, requested after the frame's submission and picked up on a later frame without
// waiting.
#include <cstring>

#include "logging/logging.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/shaders/edit_histogram.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

Result<HistogramPass> build_histogram_pass(ChainState& s) {
    HistogramPass h;
    gpu::Device& d = *s.device;
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Compute, .type = gpu::BindingType::SampledTexture,
         .sample_type = gpu::TextureSampleType::UnfilterableFloat},
        {.binding = 1, .visibility = gpu::ShaderStage::Compute, .type = gpu::BindingType::UniformBuffer},
        {.binding = 2, .visibility = gpu::ShaderStage::Compute, .type = gpu::BindingType::StorageBuffer}};
    if (auto ok = take(h.layout, d.create_bind_group_layout({.label = "edit-histogram-bgl", .entries = entries})); !ok)
        return std::unexpected(ok.error());
    auto module = shader_module(d, "edit-histogram", shaders::edit_histogram());
    if (!module) return std::unexpected(module.error());
    if (auto ok = take(h.pipeline, build_compute_pipeline(d, "edit-histogram", *module, "main", h.layout)); !ok)
        return std::unexpected(ok.error());
    for (auto& params : h.params)
        if (auto ok = take(params, make_buffer(s, "edit-histogram-params", 32, gpu::BufferUsage::Uniform)); !ok)
            return std::unexpected(ok.error());
    if (auto ok = take(h.counts, d.create_buffer({.label = "edit-histogram-counts", .size = kHistogramBytes,
                                                   .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst}));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(h.staging, d.create_buffer({.label = "edit-histogram-staging", .size = kHistogramBytes,
                                                    .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        !ok)
        return std::unexpected(ok.error());
    return h;
}

}  // namespace

Result<void> record_histogram(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                              std::span<const gpu::TextureView* const> views, Size size, float peak) {
    if (!s.histogram) {
        auto built = build_histogram_pass(s);
        if (!built) return std::unexpected(built.error());
        s.histogram = std::move(*built);
    }
    HistogramPass& h = *s.histogram;
    const HistogramPlan plan = histogram_plan(size.width, size.height);
    const std::size_t count = std::min<std::size_t>(views.size(), 2);
    std::array<gpu::BindGroup, 2> groups;
    for (std::size_t i = 0; i < count; ++i) {
        std::array<std::byte, 32> words{};
        const std::uint32_t head[4] = {size.width, size.height, plan.step, static_cast<std::uint32_t>(i) * kHistogramWordsPerView};
        std::memcpy(words.data(), head, 16);
        std::memcpy(words.data() + 16, &peak, 4);
        write(s, h.params[i], 0, words);
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .view = views[i]}, {.binding = 1, .buffer = &h.params[i]}, {.binding = 2, .buffer = &h.counts}};
        if (auto ok = take(groups[i], s.device->create_bind_group({.label = "edit-histogram", .layout = &h.layout, .entries = entries})); !ok)
            return ok;
    }
    encoder.clear_buffer(h.counts);
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edit-histogram", .timestamp_writes = timed(timer, "edit-histogram")});
    pass.set_pipeline(h.pipeline);
    for (std::size_t i = 0; i < count; ++i) {
        pass.set_bind_group(0, groups[i]);
        pass.dispatch_workgroups(plan.workgroups, 1, 1);
    }
    pass.end();
    ++h.generation;
    h.views = count;
    h.peak = peak;
    ++s.counts.histogram;
    return {};
}

std::optional<std::vector<EditorHistogram>> read_histogram(ChainState& s) {
    if (!s.histogram) return std::nullopt;
    HistogramPass& h = *s.histogram;
    const gpu::Queue& queue = s.queue.queue();
    std::optional<std::vector<EditorHistogram>> result;
    if (h.pending) {
        if (!queue.is_done(h.pending->submitted)) return std::nullopt;
        const std::span<const std::byte> bytes = h.staging.mapped();
        std::vector<std::uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        result = cut_histograms(words, h.pending->views, h.pending->peak);
        h.pending.reset();
    }
    if (h.generation != 0 && (h.generation != h.read_generation || !h.reading)) {
        auto encoder = s.device->create_command_encoder({.label = "edit-histogram-readback"});
        if (!encoder) return result;
        encoder->copy_buffer_to_buffer(h.counts, 0, h.staging, 0, kHistogramBytes);
        auto commands = encoder->finish();
        if (!commands) {
            NUVRA_LOG_WARN(kLogTarget, "editor histogram readback failed");
            return result;
        }
        h.pending = HistogramPass::Pending{s.queue.submit(std::move(*commands)), h.views, h.peak};
        h.reading = true;
        h.read_generation = h.generation;
    }
    return result;
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
