// The edit export: full-size, fully developed renditions of every eye for a photo export, made
// only when they equal what the preview shows, and their read-back into memory, started after the
// passes and picked up on a later frame without waiting.
#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/applied_params.h"

namespace nuvra::video::pipeline::edit_chain {

Result<EditExport> run_edit_export(EditChainState& state) {
    internal::ChainState& s = *state.state_;
    EditExport result;
    if (s.export_slot) {
        result.outcome = EditExport::Outcome::Retry;
        return result;
    }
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

namespace {

constexpr std::uint32_t kTexelBytes = 8;  // Rgba16Float
constexpr std::uint32_t kRowAlign = 256;

}  // namespace

Result<bool> export_readback(EditChainState& state, EditExport&& rendition) {
    internal::ChainState& s = *state.state_;
    if (s.export_slot) return true;  // `rendition` and its recorded work are dropped with it
    NUVRA_ASSERT(rendition.outcome == EditExport::Outcome::Done && rendition.encoder, "only a done export is read back");
    internal::ExportSlot slot;
    slot.width = std::max(rendition.width, 1u), slot.height = std::max(rendition.height, 1u);
    slot.row_bytes = (slot.width * kTexelBytes + kRowAlign - 1) / kRowAlign * kRowAlign;
    gpu::CommandEncoder& encoder = *rendition.encoder;
    for (const gpu::Texture& eye : rendition.eyes) {
        auto staging = s.device->create_buffer({.label = "edit-export-staging", .size = std::uint64_t{slot.row_bytes} * slot.height,
                                                .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        if (!staging) return std::unexpected(staging.error());
        encoder.copy_texture_to_buffer({.texture = &eye}, *staging, {.bytes_per_row = slot.row_bytes}, {slot.width, slot.height, 1});
        slot.staging.push_back(std::move(*staging));
    }
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    slot.submitted = s.queue.submit(std::move(*commands));
    s.export_slot = std::move(slot);
    return false;
}

std::optional<ExportPixels> take_export_readback(EditChainState& state) {
    internal::ChainState& s = *state.state_;
    if (!s.export_slot || !s.queue.queue().is_done(s.export_slot->submitted)) return std::nullopt;
    const internal::ExportSlot& slot = *s.export_slot;
    ExportPixels pixels{.width = slot.width, .height = slot.height, .eyes = {}};
    const std::size_t row = std::size_t{slot.width} * 4;
    for (const gpu::Buffer& staging : slot.staging) {
        const std::span<const std::byte> bytes = staging.mapped();
        std::vector<std::uint16_t>& eye = pixels.eyes.emplace_back(row * slot.height);
        for (std::uint32_t y = 0; y < slot.height; ++y)
            std::memcpy(eye.data() + y * row, bytes.data() + std::size_t{y} * slot.row_bytes, row * sizeof(std::uint16_t));
    }
    s.export_slot.reset();
    return pixels;
}

}  // namespace nuvra::video::pipeline::edit_chain
