// Edit thumbnails: a reduced copy of the lead view developed once per tile, each tile with its own
// parameter block, into one atlas. The reduction chain and the atlas stay while the tile and atlas
// sizes do; the reduction reruns for a new source generation; the tiles are developed each frame
// that wants them.
#include <cstring>

#include "core/float16.h"
#include "core/hash.h"
#include "editor/curve/curve.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/shaders/edit_reduce.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

Result<void> build_reduce_pipeline(ChainState& s) {
    ThumbnailAtlas& t = s.thumbs;
    if (t.reduce) return {};
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::SampledTexture},
        {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler}};
    if (auto ok = take(t.reduce_layout, s.device->create_bind_group_layout({.label = "edit-reduce-bgl", .entries = entries})); !ok) return ok;
    if (auto ok = take(t.reduce_sampler, s.device->create_sampler({.label = "edit-reduce-sampler", .mag_filter = gpu::FilterMode::Linear,
                                                                    .min_filter = gpu::FilterMode::Linear}));
        !ok)
        return ok;
    return take(t.reduce, build_fullscreen_pipeline(*s.device, "edit-reduce", shaders::edit_reduce(), t.reduce_layout, gpu::Format::Rgba16Float));
}

Result<void> rebuild_atlas(ChainState& s, const ThumbnailLayout& layout, Size picture) {
    ThumbnailAtlas& t = s.thumbs;
    t.chain.clear();
    t.chain_groups.clear();
    for (const auto& size : reduce_chain(picture.width, picture.height, layout.tile_width, layout.tile_height)) {
        Tex level;
        if (auto ok = take(level, make_tex(*s.device, {.label = "edit-reduce", .size = {size[0], size[1], 1}, .format = gpu::Format::Rgba16Float,
                                                       .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled}));
            !ok)
            return ok;
        const gpu::TextureView& source = t.chain.empty() ? s.views[0].geo.view : t.chain.back().view;
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &source}, {.binding = 1, .sampler = &t.reduce_sampler}};
        gpu::BindGroup group;
        if (auto ok = take(group, s.device->create_bind_group({.label = "edit-reduce-bg", .layout = &t.reduce_layout, .entries = entries})); !ok)
            return ok;
        t.chain.push_back(std::move(level));
        t.chain_groups.push_back(std::move(group));
    }
    if (auto ok = take(t.atlas, make_tex(*s.device, {.label = "edit-thumbs", .size = {layout.atlas_width, layout.atlas_height, 1},
                                                     .format = gpu::Format::Rgba16Float,
                                                     .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled |
                                                              gpu::TextureUsage::CopySrc}));
        !ok)
        return ok;
    t.layout = layout;
    t.tag = ThumbnailAtlas::Tag::Built;
    return {};
}

Result<void> keep_tile_curve(ChainState& s, std::size_t tile, const editor::stack::CurveParams& curve) {
    ThumbnailAtlas& t = s.thumbs;
    while (t.curves.size() <= tile) {
        CurveTable c;
        if (auto ok = take(c.lut, make_tex(*s.device, {.label = "edit-thumb-curve", .size = {256, 1, 1}, .format = gpu::Format::Rgba16Float,
                                                       .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled}));
            !ok)
            return ok;
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &c.lut.view}, {.binding = 1, .sampler = &s.curve.sampler}};
        if (auto ok = take(c.group, s.device->create_bind_group({.label = "edit-thumb-curve-bg", .layout = &s.layouts.curve, .entries = entries}));
            !ok)
            return ok;
        t.curves.push_back(std::move(c));
    }
    CurveTable& c = t.curves[tile];
    if (c.written && *c.written == curve) return {};
    std::array<std::uint16_t, 256 * 4> texels{};
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t v = float_to_half(editor::curve::build_tone_curve(curve, static_cast<float>(i) / 255.0f));
        texels[4 * i] = v, texels[4 * i + 1] = v, texels[4 * i + 2] = v, texels[4 * i + 3] = float_to_half(1.0f);
    }
    s.queue.write_texture({.texture = &c.lut.texture}, std::as_bytes(std::span(texels)), {.bytes_per_row = 2048}, {256, 1, 1});
    c.written = curve;
    return {};
}

struct TileResources {
    gpu::Buffer uniform;
    gpu::BindGroup develop;
    std::size_t locals = 0;
};

}  // namespace

Result<void> render_thumbnails(ChainState& s, gpu::CommandEncoder& encoder, const EditFrameInputs& in) {
    if (!s.thumbnail_blocks || s.views.empty()) return {};
    const auto blocks = thumbnail_edit_params(s.thumbnail_blocks, s.views.size());
    const std::size_t n = std::max<std::size_t>(blocks->size(), 1);
    const float aspect = std::max(in.aspect, 1e-4f);
    const ThumbnailLayout layout = thumbnail_layout(n, aspect);
    ThumbnailAtlas& t = s.thumbs;
    if (auto ok = build_reduce_pipeline(s); !ok) return ok;
    const bool resized = t.tag == ThumbnailAtlas::Tag::None || t.layout.tile_width != layout.tile_width ||
                         t.layout.tile_height != layout.tile_height || t.layout.atlas_width != layout.atlas_width ||
                         t.layout.atlas_height != layout.atlas_height;
    if (resized) {
        if (auto ok = rebuild_atlas(s, layout, {in.width, in.height}); !ok) return ok;
    }
    if (resized || t.tag != ThumbnailAtlas::Tag::Reduced || t.reduced_generation != s.source_generation) {
        for (std::size_t i = 0; i < t.chain.size(); ++i) {
            const gpu::BindGroup* groups[] = {&t.chain_groups[i]};
            draw_fullscreen(encoder, "edit-reduce", t.chain[i].view, t.reduce, groups);
        }
        t.tag = ThumbnailAtlas::Tag::Reduced;
        t.reduced_generation = s.source_generation;
    }
    t.tiles = n;
    t.aspect = aspect;
    // The pyramid level for the tiles: the first whose long side is at most a quarter tile.
    const ViewTargets& lead = s.views[0];
    const std::uint32_t quarter = std::max(1u, std::max(layout.tile_width, layout.tile_height) / 4);
    std::size_t level = lead.levels.size() - 1;
    for (std::size_t i = 0; i < lead.level_sizes.size(); ++i)
        if (std::max(lead.level_sizes[i].width, lead.level_sizes[i].height) <= quarter) {
            level = i;
            break;
        }
    std::vector<TileResources> tiles(blocks->size());
    SipHasher13 key;
    std::vector<MaskWeightsDraw> draws;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        const EditParams& p = (*blocks)[i];
        DevelopParams block = build_develop_params(
            p, {.aspect = corrected_aspect(p, aspect),
                .pass_through = {1.0f / static_cast<float>(layout.tile_width), 1.0f / static_cast<float>(layout.tile_height)},
                .left = true,
                .context = {.white_level = 100, .headroom = {1, 1}},
                .has_depth = static_cast<bool>(lead.depth[0])});
        block.set(develop_at::kGrain, 0);
        if (auto ok = keep_tile_curve(s, i, p.curve); !ok) return ok;
        TileResources& r = tiles[i];
        if (auto ok = take(r.uniform, make_buffer(s, "edit-thumb-develop", kDevelopBytes, gpu::BufferUsage::Uniform, block.bytes())); !ok)
            return ok;
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .buffer = &r.uniform},               {.binding = 1, .view = &t.chain.back().view},
            {.binding = 2, .sampler = &s.sampler},              {.binding = 3, .view = &lead.levels[level].view},
            {.binding = 4, .view = &lead.guided[0].out.view},   {.binding = 5, .view = &lead.guided[1].out.view},
            {.binding = 6, .view = &lead.guided[2].out.view},   {.binding = 7, .buffer = &lead.atmos}};
        if (auto ok = take(r.develop, s.device->create_bind_group({.label = "edit-develop-bg", .layout = &s.layouts.develop, .entries = entries}));
            !ok)
            return ok;
        r.locals = active_local_count(block);
        key.u64(kDevelopBytes);
        key.write(block.bytes().data(), kDevelopBytes);
        const float x = static_cast<float>((i % layout.columns) * layout.tile_width);
        const float y = static_cast<float>((i / layout.columns) * layout.tile_height);
        draws.push_back({.develop = &r.develop, .mask = &lead.mask_group, .layers = r.locals,
                         .viewport = std::array<float, 4>{x, y, static_cast<float>(layout.tile_width), static_cast<float>(layout.tile_height)}});
    }
    key.u64(s.source_generation);
    const MaskKey mask = lead.mask_key.value_or(MaskKey{});
    key.u8(mask.depth), key.u64(mask.depth_identity), key.u8(mask.brush), key.u64(mask.brush_id);
    key.u8(lead.brush.has_value()), key.u64(lead.brush ? lead.brush->revision : 0);
    key.u32(layout.atlas_width), key.u32(layout.atlas_height), key.u32(layout.columns), key.u32(layout.tile_width), key.u32(layout.tile_height);
    if (auto ok = record_mask_weights(s, encoder, nullptr, t.weights, layout.atlas_width, layout.atlas_height, key.finish(), draws); !ok)
        return ok;
    auto tools = wait_develop_tools(s);
    if (!tools) return std::unexpected(tools.error());
    const gpu::RenderPassColorAttachment targets[] = {{.view = &t.atlas.view, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass = encoder.begin_render_pass({.label = "edit-thumbs", .color_attachments = targets});
    pass.set_pipeline((*tools)->develop);
    pass.set_bind_group(3, t.weights ? t.weights.group : s.placeholders.weights.group);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& v = *draws[i].viewport;
        pass.set_viewport(v[0], v[1], v[2], v[3]);
        pass.set_bind_group(0, tiles[i].develop);
        pass.set_bind_group(1, t.curves[i].group);
        pass.set_bind_group(2, lead.mask_group);
        pass.draw(3, 1);
    }
    pass.end();
    ++s.counts.thumbnails;
    t.made_from = *blocks;
    t.made_generation = s.source_generation;
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
