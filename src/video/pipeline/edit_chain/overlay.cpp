// The stereo overlays: while the editor shows the pair as an anaglyph or a difference picture (or
// lays its overlay over a view), the developed views go into scratch targets and the overlay
// passes compose them into the outputs.
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/overlay_tables.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

Result<void> make_scratch(ChainState& s, ViewTargets& v, Size picture) {
    if (v.overlay_scratch) return {};
    if (auto ok = take(v.overlay_scratch, make_tex(*s.device, {.label = "edit-overlay-scratch", .size = {picture.width, picture.height, 1},
                                                               .format = gpu::Format::Rgba16Float,
                                                               .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled |
                                                                        gpu::TextureUsage::CopySrc}));
        !ok)
        return ok;
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &v.overlay_scratch.view},
                                           {.binding = 1, .buffer = &s.buffers.overlay},
                                           {.binding = 2, .view = &v.overlay_scratch.view}};
    return take(v.overlay_group, s.device->create_bind_group({.label = "edit-overlay-bg", .layout = &s.layouts.overlay, .entries = entries}));
}

}  // namespace

bool overlay_on(const ChainState& s, const EditFrameInputs& in) {
    return s.flags.overlay || (in.view_count == 2 && s.views.size() == 2 && s.flags.stereo_view_mode != 0);
}

Result<void> prepare_overlay(ChainState& s, const EditFrameInputs& in) {
    if (!overlay_on(s, in)) {
        for (ViewTargets& v : s.views) v.overlay_scratch = {}, v.overlay_group = {};
        s.overlay_pair_group = {};
        return {};
    }
    const auto block = overlay_uniform_block({.display_headroom = in.display_headroom,
                                              .overlay_flag = s.flags.overlay,
                                              .view_mode = s.flags.stereo_view_mode,
                                              .difference_gain = s.flags.difference_gain,
                                              .anaglyph_style = s.flags.anaglyph_style});
    write(s, s.buffers.overlay, 0, block);
    for (ViewTargets& v : s.views)
        if (auto ok = make_scratch(s, v, {in.width, in.height}); !ok) return ok;
    if (s.views.size() == 2 && !s.overlay_pair_group) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &s.views[0].overlay_scratch.view},
                                               {.binding = 1, .buffer = &s.buffers.overlay},
                                               {.binding = 2, .view = &s.views[1].overlay_scratch.view}};
        if (auto ok = take(s.overlay_pair_group,
                           s.device->create_bind_group({.label = "edit-overlay-bg", .layout = &s.layouts.overlay, .entries = entries}));
            !ok)
            return ok;
    }
    return {};
}

Result<void> record_overlay(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, bool rendered,
                            const EditFrameInputs& in) {
    if (!rendered) return {};
    if (s.views.size() == 2 && s.overlay_pair_group && in.outputs[0] && in.outputs[1]) {
        const gpu::RenderPassColorAttachment targets[] = {{.view = in.outputs[0], .clear_value = {0, 0, 0, 1}},
                                                          {.view = in.outputs[1], .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass =
            encoder.begin_render_pass({.label = "edit-overlay", .color_attachments = targets, .timestamp_writes = timed(timer, "edit-overlay")});
        pass.set_pipeline(s.pipelines.overlay_pair);
        pass.set_bind_group(0, s.overlay_pair_group);
        pass.set_bind_group(1, s.flat_bindings[0].group);
        pass.draw(3, 1);
        pass.end();
        ++s.counts.overlay;
        return {};
    }
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        const ViewTargets& v = s.views[view];
        if (!v.overlay_scratch || !in.outputs[view]) continue;
        const gpu::BindGroup* groups[] = {&v.overlay_group, &s.flat_bindings[view].group};
        draw_fullscreen(encoder, "edit-overlay", *in.outputs[view], s.pipelines.overlay, groups, timer);
        ++s.counts.overlay;
    }
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
