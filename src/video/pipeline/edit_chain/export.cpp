// The edit export: full-size, fully developed renditions of every eye for a photo export, made
// only when they equal what the preview shows.
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/applied_params.h"

namespace nuvra::video::pipeline::edit_chain {

Result<EditExport> run_edit_export(EditChainState& state) {
    internal::ChainState& s = *state.state_;
    EditExport result;
    if (s.views.empty() || !s.completed) return result;  // unavailable
    result.outcome = EditExport::Outcome::Retry;
    if (s.flags.show_original || s.brush_deferred) return result;
    if (!(build_edit_params(s.wanted, false, s.views.size()) == s.applied)) return result;

    auto encoder = s.device->create_command_encoder({.label = "edit-export"});
    if (!encoder) return std::unexpected(encoder.error());
    std::shared_ptr<internal::DevelopTools> tools;
    if (s.tools_in_use) {
        auto waited = internal::wait_develop_tools(s);
        if (!waited) return std::unexpected(waited.error());
        tools = std::move(*waited);
    }
    const internal::Size size = s.built_size;
    const bool denoising = internal::denoise_on(s.applied) && s.denoise_cache.has_value();
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        internal::ViewTargets& v = s.views[view];
        // The preview's uniform is the full-size one (draft mode only changes the target).
        gpu::Buffer uniform;
        if (auto ok = internal::take(uniform, internal::make_buffer(s, "edit-export-develop", kDevelopBytes, gpu::BufferUsage::Uniform,
                                                                    s.uniforms[view].bytes()));
            !ok)
            return std::unexpected(ok.error());
        const std::size_t level = std::min<std::size_t>(1, v.levels.size() - 1);
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .buffer = &uniform},
            {.binding = 1, .view = denoising && v.clean ? &v.clean.view : &v.geo.view},
            {.binding = 2, .sampler = &s.sampler},
            {.binding = 3, .view = &v.levels[level].view},
            {.binding = 4, .view = &v.guided[0].out.view},
            {.binding = 5, .view = &v.guided[1].out.view},
            {.binding = 6, .view = &v.guided[2].out.view},
            {.binding = 7, .buffer = &v.atmos}};
        auto develop = s.device->create_bind_group({.label = "edit-develop-bg", .layout = &s.layouts.develop, .entries = entries});
        if (!develop) return std::unexpected(develop.error());
        internal::WeightsArray weights;
        const internal::MaskWeightsDraw draws[] = {{.develop = &*develop, .mask = &v.mask_group, .layers = active_local_count(s.uniforms[view])}};
        if (auto ok = internal::record_mask_weights(s, *encoder, nullptr, weights, size.width, size.height, 0, draws); !ok)
            return std::unexpected(ok.error());
        internal::Tex eye;
        if (auto ok = internal::take(eye, internal::make_tex(*s.device, {.label = "edit-export-eye", .size = {size.width, size.height, 1},
                                                                         .format = gpu::Format::Rgba16Float,
                                                                         .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::Sampled |
                                                                                  gpu::TextureUsage::RenderTarget}));
            !ok)
            return std::unexpected(ok.error());
        const internal::DevelopBinding binding{.pipeline = tools ? &tools->develop : &s.pipelines.develop_rest,
                                               .develop = &*develop,
                                               .curve = &s.curve.group,
                                               .mask = &v.mask_group,
                                               .weights = weights ? &weights.group : &s.placeholders.weights.group};
        internal::record_develop_pass(s, binding, *encoder, nullptr, eye.view, "edit-export-develop");
        result.eyes.push_back(std::move(eye.texture));
    }
    result.outcome = EditExport::Outcome::Done;
    result.encoder = std::move(*encoder);
    result.width = size.width, result.height = size.height;
    return result;
}

}  // namespace nuvra::video::pipeline::edit_chain
