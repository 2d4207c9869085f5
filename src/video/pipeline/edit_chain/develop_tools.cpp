// The develop pass's two variants: the rest variant built with the chain, the tools variant and
// the mask-weights pipeline on the "edit-develop-tools" thread, waited for once; and the passes
// that draw the mask weights and the develop pass itself.
#include "logging/logging.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/shaders/edit_mask_weights.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

struct ToolsInputs {
    gpu::Device* device = nullptr;
    std::array<const gpu::BindGroupLayout*, 4> layouts{};
};

Result<std::shared_ptr<DevelopTools>> build_develop_tools(const ToolsInputs& in) {
    gpu::Device& d = *in.device;
    auto tools = std::make_shared<DevelopTools>();
    if (auto ok = take(tools->develop, build_develop_pipeline(d, in.layouts, true)); !ok) return std::unexpected(ok.error());
    if (auto ok = take(tools->weights_empty_layout, d.create_bind_group_layout({.label = "edit-weights-empty-bgl"})); !ok)
        return std::unexpected(ok.error());
    if (auto ok = take(tools->weights_empty,
                       d.create_bind_group({.label = "edit-weights-empty-bg", .layout = &tools->weights_empty_layout}));
        !ok)
        return std::unexpected(ok.error());
    auto module = shader_module(d, "edit-mask-weights", shaders::edit_mask_weights());
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* layouts[] = {in.layouts[0], &tools->weights_empty_layout, in.layouts[2]};
    const gpu::ColorTargetState targets[] = {{.format = gpu::Format::R32Float}};
    if (auto ok = take(tools->mask_weights, build_render_pipeline(d, {.label = "edit-mask-weights", .module = &*module,
                                                                      .vertex_entry = "vs_weights", .layouts = layouts,
                                                                      .targets = targets}));
        !ok)
        return std::unexpected(ok.error());
    return tools;
}

}  // namespace

Result<void> start_develop_tools(ChainState& s) {
    auto inputs = std::make_shared<gpu::JobSlot<ToolsInputs>>(
        ToolsInputs{s.device, {&s.layouts.develop, &s.layouts.curve, &s.layouts.mask, &s.layouts.weights}});
    auto build = [inputs]() -> Result<std::shared_ptr<DevelopTools>> {
        gpu::set_build_thread_priority();
        return build_develop_tools(inputs->take("the develop tools are built once"));
    };
    // A thread that cannot start builds at once, here; the slot then holds the finished tools.
    auto thread = gpu::spawn_build_thread("edit-develop-tools", std::move(build));
    s.tools.state = DevelopToolsSlot::Pending{std::move(thread)};
    return {};
}

Result<std::shared_ptr<DevelopTools>> wait_develop_tools(ChainState& s) {
    if (auto* taken = std::get_if<std::shared_ptr<DevelopTools>>(&s.tools.state)) return *taken;
    if (auto* pending = std::get_if<DevelopToolsSlot::Pending>(&s.tools.state)) {
        Result<std::shared_ptr<DevelopTools>> result = pending->thread->join();
        s.tools.state = std::move(result);
    }
    auto& ready = std::get<Result<std::shared_ptr<DevelopTools>>>(s.tools.state);
    if (!ready) return std::unexpected(ready.error());  // kept: every later wait reports the same build failure
    std::shared_ptr<DevelopTools> tools = std::move(*ready);
    s.tools.state = tools;
    return tools;
}

Result<WeightsArray> make_weights_array(ChainState& s, std::uint32_t width, std::uint32_t height, std::uint32_t layers) {
    WeightsArray w;
    w.width = std::max(width, 1u), w.height = std::max(height, 1u), w.count = std::max(layers, 1u);
    if (auto ok = take(w.array, make_tex(*s.device,
                                         {.label = "edit-weights", .size = {w.width, w.height, w.count}, .format = gpu::Format::R32Float,
                                          .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::RenderTarget},
                                         {.label = "edit-weights", .dimension = gpu::ViewDimension::D2Array}));
        !ok)
        return std::unexpected(ok.error());
    for (std::uint32_t l = 0; l < w.count; ++l) {
        auto view = w.array.texture.create_view(
            {.label = "edit-weights-layer", .dimension = gpu::ViewDimension::D2, .base_array_layer = l, .array_layer_count = 1});
        if (!view) return std::unexpected(view.error());
        w.layers.push_back(std::move(*view));
    }
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &w.array.view}};
    if (auto ok = take(w.group, s.device->create_bind_group({.label = "edit-weights-bg", .layout = &s.layouts.weights, .entries = entries}));
        !ok)
        return std::unexpected(ok.error());
    return w;
}

Result<void> record_mask_weights(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, WeightsArray& weights,
                                 std::uint32_t width, std::uint32_t height, std::uint64_t key,
                                 std::span<const MaskWeightsDraw> draws) {
    std::uint64_t layers = 0;
    for (const MaskWeightsDraw& d : draws) layers = std::max(layers, d.layers);
    if (layers == 0) {
        weights = {};
        return {};
    }
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    const auto count = static_cast<std::uint32_t>(layers);
    if (weights && weights.width == w && weights.height == h && weights.count == count) {
        if (weights.key == key) return {};
    } else {
        if (auto ok = take(weights, make_weights_array(s, w, h, count)); !ok) return ok;
    }
    weights.key = key;
    auto tools = wait_develop_tools(s);
    if (!tools) return std::unexpected(tools.error());
    for (std::uint32_t l = 0; l < count; ++l) {
        const gpu::RenderPassColorAttachment targets[] = {{.view = &weights.layers[l], .clear_value = {0, 0, 0, 0}}};
        gpu::RenderPass pass = encoder.begin_render_pass({.label = "edit-mask-weights", .color_attachments = targets,
                                                          .timestamp_writes = l == 0 ? timed(timer, "edit-mask-weights") : std::nullopt});
        pass.set_pipeline((*tools)->mask_weights);
        pass.set_bind_group(1, (*tools)->weights_empty);
        for (const MaskWeightsDraw& d : draws) {
            if (d.layers <= l) continue;
            const auto v = d.viewport.value_or(std::array<float, 4>{0, 0, static_cast<float>(w), static_cast<float>(h)});
            pass.set_viewport(v[0], v[1], v[2], v[3]);
            pass.set_bind_group(0, *d.develop);
            pass.set_bind_group(2, *d.mask);
            pass.draw(3, 1, 0, l);
        }
        pass.end();
        ++s.counts.mask_weights;
    }
    return {};
}

void record_develop_pass(ChainState& s, const DevelopBinding& b, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer,
                         const gpu::TextureView& target, std::string_view label) {
    const gpu::BindGroup* groups[] = {b.develop, b.curve, b.mask, b.weights};
    draw_fullscreen(encoder, label, target, *b.pipeline, groups, timer, "edit-develop");
    ++s.counts.develop;
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
