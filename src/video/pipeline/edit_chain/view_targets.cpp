// Each view's targets (the extracted picture, its half-resolution pyramid, three guided-filter
// stacks, the atmosphere estimate, the draft target) with the bind groups that tie them to the
// chain's pipelines, and the analysis pass that refreshes them after every extraction.
#include <algorithm>
#include <cmath>

#include "video/pipeline/edit_chain/internal/stages.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

using gpu::TextureUsage;

constexpr std::uint32_t kGuidedTargets[3] = {512, 1600, 256};

std::uint32_t saturated_round(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::llround(v));
}

Size half_of(Size s) { return {(s.width + 1) / 2, (s.height + 1) / 2}; }

Result<gpu::BindGroup> group(ChainState& s, std::string_view label, const gpu::BindGroupLayout& layout,
                             std::span<const gpu::BindGroupEntry> entries) {
    return s.device->create_bind_group({.label = label, .layout = &layout, .entries = entries});
}

Result<void> build_pyramid(ChainState& s, ViewTargets& v, Size picture) {
    v.level_sizes = pyramid_sizes(picture);
    for (std::size_t i = 0; i < v.level_sizes.size(); ++i) {
        const Size size = v.level_sizes[i];
        Tex level;
        if (auto ok = take(level, make_tex(*s.device, {.label = "edit-level", .size = {size.width, size.height, 1},
                                                        .format = gpu::Format::Rgba16Float,
                                                        .usage = TextureUsage::Sampled | TextureUsage::Storage}));
            !ok)
            return ok;
        v.levels.push_back(std::move(level));
        const gpu::TextureView& source = i == 0 ? v.geo.view : v.levels[i - 1].view;
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &source},
                                               {.binding = 1, .view = &v.levels[i].view},
                                               {.binding = 2, .buffer = i == 0 ? &s.buffers.pyramid_first : &s.buffers.pyramid_level}};
        gpu::BindGroup made;
        if (auto ok = take(made, group(s, "edit-pyramid-bg", s.layouts.pyramid, entries)); !ok) return ok;
        v.pyramid_groups.push_back(std::move(made));
    }
    return {};
}

Result<void> build_guided(ChainState& s, ViewTargets& v) {
    for (std::size_t k = 0; k < 3; ++k) {
        GuidedScale& g = v.guided[k];
        g.level = guided_level(v.level_sizes, kGuidedTargets[k]);
        g.size = v.level_sizes[g.level];
        const gpu::TextureDesc desc{.label = "edit-guided-a", .size = {g.size.width, g.size.height, 1}, .format = gpu::Format::Rgba32Float,
                                    .usage = TextureUsage::Sampled | TextureUsage::Storage};
        gpu::TextureDesc b_desc = desc, out_desc = desc;
        b_desc.label = "edit-guided-b", out_desc.label = "edit-guided-out";
        if (auto ok = take(g.a, make_tex(*s.device, desc)); !ok) return ok;
        if (auto ok = take(g.b, make_tex(*s.device, b_desc)); !ok) return ok;
        if (auto ok = take(g.out, make_tex(*s.device, out_desc)); !ok) return ok;
        struct Pass {
            const gpu::TextureView* in;
            const gpu::TextureView* out;
            const gpu::Buffer* params;
        };
        const Pass passes[5] = {{&v.levels[g.level].view, &g.a.view, &s.buffers.guided_seed[k]},
                                {&g.a.view, &g.b.view, &s.buffers.guided_pass[k]},
                                {&g.b.view, &g.a.view, &s.buffers.guided_seed[k]},
                                {&g.a.view, &g.b.view, &s.buffers.guided_pass[k]},
                                {&g.b.view, &g.out.view, &s.buffers.guided_pass[k]}};
        for (std::size_t p = 0; p < 5; ++p) {
            const gpu::BindGroupEntry entries[] = {
                {.binding = 0, .view = passes[p].in}, {.binding = 1, .view = passes[p].out}, {.binding = 2, .buffer = passes[p].params}};
            if (auto ok = take(g.groups[p], group(s, "edit-guided-bg", s.layouts.guided, entries)); !ok) return ok;
        }
    }
    return {};
}

Result<void> build_groups(ChainState& s, ViewTargets& v, std::size_t view, const gpu::TextureView& source) {
    if (auto ok = take(v.atmos, make_buffer(s, "edit-atmos", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::Storage)); !ok) return ok;
    const gpu::BindGroupEntry atmos[] = {{.binding = 0, .view = &v.levels[v.guided[2].level].view}, {.binding = 1, .buffer = &v.atmos}};
    if (auto ok = take(v.atmos_group, group(s, "edit-atmos-bg", s.layouts.atmos, atmos)); !ok) return ok;
    const gpu::BindGroupEntry extract[] = {
        {.binding = 0, .buffer = &s.buffers.extract[view]}, {.binding = 1, .view = &source}, {.binding = 2, .sampler = &s.sampler}};
    if (auto ok = take(v.extract_group, group(s, "edit-extract-bg", s.layouts.extract, extract)); !ok) return ok;
    const gpu::BindGroupEntry unconverged[] = {
        {.binding = 0, .buffer = &s.buffers.unconverged[view]}, {.binding = 1, .view = &source}, {.binding = 2, .sampler = &s.sampler}};
    if (auto ok = take(v.unconverged_group, group(s, "edit-unconverged-extract-bg", s.layouts.extract, unconverged)); !ok) return ok;
    const std::size_t level = std::min<std::size_t>(1, v.levels.size() - 1);
    const gpu::BindGroupEntry develop[] = {
        {.binding = 0, .buffer = &s.buffers.develop[view]},  {.binding = 1, .view = &v.geo.view},
        {.binding = 2, .sampler = &s.sampler},              {.binding = 3, .view = &v.levels[level].view},
        {.binding = 4, .view = &v.guided[0].out.view},      {.binding = 5, .view = &v.guided[1].out.view},
        {.binding = 6, .view = &v.guided[2].out.view},      {.binding = 7, .buffer = &v.atmos}};
    if (auto ok = take(v.develop_group, group(s, "edit-develop-bg", s.layouts.develop, develop)); !ok) return ok;
    const gpu::BindGroupEntry mask[] = {{.binding = 0, .view = &s.placeholders.mask_depth_none.view},
                                        {.binding = 1, .view = &s.placeholders.mask_brush_none.view}};
    return take(v.mask_group, group(s, "edit-mask-bg", s.layouts.mask, mask));
}

}  // namespace

std::vector<Size> pyramid_sizes(Size picture) {
    const Size p{std::max(picture.width, 1u), std::max(picture.height, 1u)};
    std::vector<Size> levels{half_of(p)};
    if (levels[0].width >= 2 || levels[0].height >= 2) levels.push_back(half_of(levels[0]));
    while (levels.size() > 1 && std::max(levels.back().width, levels.back().height) >= 17) {
        const Size last = levels.back();
        if (last.width < 2 && last.height < 2) break;
        levels.push_back(half_of(last));
    }
    return levels;
}

std::size_t guided_level(std::span<const Size> levels, std::uint32_t target_long_side) {
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (std::max(levels[i].width, levels[i].height) <= target_long_side) return i;
    return levels.size() - 1;
}

Size analysis_size(Size picture) {
    const std::uint32_t w = std::max(picture.width, 1u), h = std::max(picture.height, 1u), l = std::max(w, h);
    const std::uint32_t cap = l < 240 ? 240 : 240 * std::min(l / 240, 4u);
    const double k = static_cast<double>(std::min(l, cap)) / l;
    return {std::max(1u, saturated_round(w * k)), std::max(1u, saturated_round(h * k))};
}

std::optional<Size> draft_size(Size picture) {
    const std::uint32_t w = std::max(picture.width, 1u), h = std::max(picture.height, 1u), l = std::max(w, h);
    if (l <= 2000) return std::nullopt;
    const double k = 1600.0 / l;
    return Size{std::max(1u, saturated_round(w * k)), std::max(1u, saturated_round(h * k))};
}

Result<ViewTargets> build_view_targets(ChainState& s, std::size_t view, Size picture, const gpu::TextureView& source) {
    ViewTargets v;
    const Size p{std::max(picture.width, 1u), std::max(picture.height, 1u)};
    if (auto ok = take(v.geo, make_tex(*s.device, {.label = "edit-geo", .size = {p.width, p.height, 1}, .format = gpu::Format::Rgba16Float,
                                                   .usage = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::Sampled |
                                                            TextureUsage::RenderTarget}));
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = build_pyramid(s, v, p); !ok) return std::unexpected(ok.error());
    if (auto ok = build_guided(s, v); !ok) return std::unexpected(ok.error());
    if (auto ok = build_groups(s, v, view, source); !ok) return std::unexpected(ok.error());
    const Size tap = analysis_size(p);
    if (auto ok = take(v.prewarp_tap, make_tex(*s.device, {.label = "edit-prewarp-tap", .size = {tap.width, tap.height, 1},
                                                           .format = gpu::Format::Rgba16Float,
                                                           .usage = TextureUsage::CopySrc | TextureUsage::RenderTarget}));
        !ok)
        return std::unexpected(ok.error());
    if (const auto draft = draft_size(p)) {
        if (auto ok = take(v.draft, make_tex(*s.device, {.label = "edit-draft", .size = {draft->width, draft->height, 1},
                                                         .format = gpu::Format::Rgba16Float,
                                                         .usage = TextureUsage::Sampled | TextureUsage::RenderTarget}));
            !ok)
            return std::unexpected(ok.error());
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &v.draft.view}, {.binding = 1, .sampler = &s.sampler}};
        if (auto ok = take(v.blit_group, group(s, "edit-blit-bg", s.layouts.blit, entries)); !ok) return std::unexpected(ok.error());
    }
    return v;
}

Result<void> rebind_sources(ChainState& s, const gpu::TextureView& source) {
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        ViewTargets& v = s.views[view];
        const gpu::BindGroupEntry extract[] = {
            {.binding = 0, .buffer = &s.buffers.extract[view]}, {.binding = 1, .view = &source}, {.binding = 2, .sampler = &s.sampler}};
        if (auto ok = take(v.extract_group, group(s, "edit-extract-bg", s.layouts.extract, extract)); !ok) return ok;
        const gpu::BindGroupEntry unconverged[] = {
            {.binding = 0, .buffer = &s.buffers.unconverged[view]}, {.binding = 1, .view = &source}, {.binding = 2, .sampler = &s.sampler}};
        if (auto ok = take(v.unconverged_group, group(s, "edit-unconverged-extract-bg", s.layouts.extract, unconverged)); !ok) return ok;
    }
    return {};
}

void record_analysis(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    ++s.source_generation;
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edit-analysis", .timestamp_writes = timed(timer, "edit-analysis")});
    for (ViewTargets& v : s.views) {
        pass.set_pipeline(s.pipelines.pyramid);
        for (std::size_t i = 0; i < v.levels.size(); ++i) {
            pass.set_bind_group(0, v.pyramid_groups[i]);
            pass.dispatch_workgroups(groups_of(v.level_sizes[i].width, 8), groups_of(v.level_sizes[i].height, 8), 1);
        }
        const gpu::ComputePipeline* kinds[5] = {&s.pipelines.guided_box_h, &s.pipelines.guided_box_v, &s.pipelines.guided_coef,
                                                &s.pipelines.guided_box_h, &s.pipelines.guided_box_v};
        for (const GuidedScale& g : v.guided)
            for (std::size_t p = 0; p < 5; ++p) {
                pass.set_pipeline(*kinds[p]);
                pass.set_bind_group(0, g.groups[p]);
                pass.dispatch_workgroups(groups_of(g.size.width, 8), groups_of(g.size.height, 8), 1);
            }
        pass.set_pipeline(s.pipelines.atmos);
        pass.set_bind_group(0, v.atmos_group);
        pass.dispatch_workgroups(1, 1, 1);
    }
    pass.end();
    s.denoise_cache.reset();
    ++s.counts.analysis;
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
