// Between extraction and development: the denoised copy of each view, the brush layers that the
// local masks of kind brush read, and the mask bind group that hands each view's depth and brush
// layers to the develop pass. Each is redone only when its inputs change.
#include <algorithm>

#include "video/pipeline/edit_chain/internal/brush.h"
#include "video/pipeline/edit_chain/params/warp_mesh.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

namespace ml = editor::mask_list;

Result<void> make_clean_target(ChainState& s, std::size_t view, Size picture) {
    ViewTargets& v = s.views[view];
    if (v.clean) return {};
    if (auto ok = take(v.clean, make_tex(*s.device, {.label = "edit-clean", .size = {picture.width, picture.height, 1},
                                                     .format = gpu::Format::Rgba16Float,
                                                     .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled}));
        !ok)
        return ok;
    const gpu::BindGroupEntry denoise[] = {
        {.binding = 0, .buffer = &s.buffers.denoise}, {.binding = 1, .view = &v.geo.view}, {.binding = 2, .sampler = &s.sampler}};
    if (auto ok = take(v.denoise_group, s.device->create_bind_group({.label = "edit-denoise-bg", .layout = &s.layouts.denoise, .entries = denoise}));
        !ok)
        return ok;
    const std::size_t level = std::min<std::size_t>(1, v.levels.size() - 1);
    const gpu::BindGroupEntry develop[] = {
        {.binding = 0, .buffer = &s.buffers.develop[view]}, {.binding = 1, .view = &v.clean.view},
        {.binding = 2, .sampler = &s.sampler},             {.binding = 3, .view = &v.levels[level].view},
        {.binding = 4, .view = &v.guided[0].out.view},     {.binding = 5, .view = &v.guided[1].out.view},
        {.binding = 6, .view = &v.guided[2].out.view},     {.binding = 7, .buffer = &v.atmos}};
    return take(v.clean_develop_group, s.device->create_bind_group({.label = "edit-develop-bg", .layout = &s.layouts.develop, .entries = develop}));
}

// The distinct brush keys of the block's local masks, in first-seen order, at most eight.
std::array<std::optional<std::uint64_t>, kLocalSlots> brush_key_slots(const EditParams& p) {
    std::array<std::optional<std::uint64_t>, kLocalSlots> keys{};
    std::size_t n = 0;
    const std::size_t items = std::min<std::size_t>(p.local_count, kLocalSlots);
    for (std::size_t i = 0; i < items; ++i)
        for (const ml::MaskPart& part : p.local[i].mask.used()) {
            const auto* brush = std::get_if<ml::BrushShape>(&part.shape);
            if (!brush || n == kLocalSlots) continue;
            if (std::any_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), [&](const auto& k) { return *k == brush->id; }))
                continue;
            keys[n++] = brush->id;
        }
    return keys;
}

std::size_t leading_keys(const std::array<std::optional<std::uint64_t>, kLocalSlots>& keys) {
    std::size_t n = 0;
    while (n < keys.size() && keys[n]) ++n;
    return n;
}

// The dabs of one key for one view: in the lead view's layer, moved by the disparity in the other.
std::vector<BrushDab> view_dabs(const ChainState& s, const BrushItem& item, const PictureTransform& transform, std::size_t view) {
    std::vector<BrushDab> dabs = place_dabs(item.strokes, transform);
    if (view > 0 && s.depth_source) {
        const DisparityGrid grid{s.depth_source->width, s.depth_source->height, s.depth_source->values};
        for (BrushDab& d : dabs) d.x += disparity_at(grid, {d.x, d.y});
    }
    return dabs;
}

struct ViewBrushPlan {
    std::vector<BrushJob> jobs;
    std::vector<BrushLayerCache> caches;  // the caches after the jobs
    bool redraws = false;
    bool uses_guide = false;
};

ViewBrushPlan plan_view_brush(const ChainState& s, const BrushLayers& layers, std::size_t n, const PictureTransform& transform,
                              std::size_t view) {
    ViewBrushPlan plan;
    plan.caches = layers.caches;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = *s.brush_keys[i];
        const auto item = std::find_if(s.brush_items.begin(), s.brush_items.end(), [&](const BrushItem& b) { return b.key == key; });
        std::vector<BrushDab> dabs = item == s.brush_items.end() ? std::vector<BrushDab>{} : view_dabs(s, *item, transform, view);
        const bool uses_guide = std::any_of(dabs.begin(), dabs.end(), [](const BrushDab& d) { return d.auto_mask != 0; });
        const LayerDecision decision = decide_layer(plan.caches[i], key, dabs, uses_guide, s.source_generation, std::nullopt);
        if (decision.kind == LayerDecision::Kind::Unchanged) continue;
        // A layer whose strokes change (not a layer taking a new key) counts for the throttle.
        if (plan.caches[i].kind != BrushLayerCache::Kind::Empty && plan.caches[i].key == key) plan.redraws = true;
        BrushJob job{.layer = static_cast<std::uint32_t>(i), .clear = decision.kind == LayerDecision::Kind::Full};
        for (std::size_t d = decision.kind == LayerDecision::Kind::Append ? decision.from : 0; d < dabs.size(); ++d)
            job.instances.push_back(dab_instance(dabs[d]));
        plan.uses_guide = plan.uses_guide || uses_guide;
        plan.caches[i] = {.kind = uses_guide ? BrushLayerCache::Kind::Guided : BrushLayerCache::Kind::Plain,
                          .guide_generation = s.source_generation, .dabs = std::move(dabs), .key = key};
        plan.jobs.push_back(std::move(job));
    }
    for (std::size_t i = n; i < plan.caches.size(); ++i) plan.caches[i] = {};
    return plan;
}

Result<void> keep_view_brush(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, std::size_t view,
                             const PictureTransform& transform, Size picture, bool throttled) {
    ViewTargets& v = s.views[view];
    const std::size_t n = leading_keys(s.brush_keys);
    if (n == 0) {
        v.brush.reset();
        return {};
    }
    const auto size = brush_layer_size(picture.width, picture.height);
    if (!v.brush || v.brush->width != size[0] || v.brush->height != size[1] || v.brush->count < n) {
        auto made = create_brush_layers(*s.device, size[0], size[1], static_cast<std::uint32_t>(n));
        if (!made) return std::unexpected(made.error());
        v.brush = std::move(*made);
    }
    ViewBrushPlan plan = plan_view_brush(s, *v.brush, n, transform, view);
    if (throttled && plan.redraws) {
        s.brush_deferred = true;  // the layers stay as they are until extractions calm down
        return {};
    }
    v.brush->caches = std::move(plan.caches);
    if (plan.jobs.empty()) return {};
    if (plan.uses_guide && (!v.brush_lab || v.brush_lab_generation != s.source_generation)) {
        if (auto ok = record_lab_guide(s, encoder, v.geo.view, v.brush_lab, size[0], size[1]); !ok) return ok;
        v.brush_lab_generation = s.source_generation;
    }
    return record_brush_jobs(s, encoder, timer, *v.brush, plan.jobs, v.brush_lab ? v.brush_lab.view : v.geo.view);
}

}  // namespace

bool denoise_on(const EditParams& params) { return params.details.nr_luma > 0 || params.details.nr_chroma > 0; }

Result<void> keep_denoise(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                          Size picture) {
    if (!denoise_on(params)) return {};
    const std::array<float, 2> amounts{params.details.nr_luma, params.details.nr_chroma};
    if (s.denoise_cache == amounts) return {};
    for (std::size_t view = 0; view < s.views.size(); ++view)
        if (auto ok = make_clean_target(s, view, picture); !ok) return ok;
    const std::array<float, 4> words{std::clamp(amounts[0], 0.0f, 1.0f), std::clamp(amounts[1], 0.0f, 1.0f),
                                     1.0f / static_cast<float>(std::max(picture.width, 1u)),
                                     1.0f / static_cast<float>(std::max(picture.height, 1u))};
    write(s, s.buffers.denoise, 0, std::as_bytes(std::span(words)));
    for (ViewTargets& v : s.views) {
        const gpu::BindGroup* groups[] = {&v.denoise_group};
        draw_fullscreen(encoder, "edit-denoise", v.clean.view, s.pipelines.denoise, groups, timer);
        ++s.counts.denoise;
    }
    s.denoise_cache = amounts;
    return {};
}

Result<void> keep_brush_layers(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                               const EditFrameInputs& in, bool throttled) {
    s.brush_deferred = false;
    s.brush_keys = brush_key_slots(params);
    if (s.brush_keys[0] && !s.brush_pipelines) {
        auto made = create_brush_pipelines(*s.device);
        if (!made) return std::unexpected(made.error());
        s.brush_pipelines = std::move(*made);
    }
    if (!s.brush_pipelines) return {};
    const float aspect = corrected_aspect(params, in.aspect);
    const PictureTransform transform{eye_view_transform(params, true, aspect), aspect, aspect};
    for (std::size_t view = 0; view < s.views.size(); ++view)
        if (auto ok = keep_view_brush(s, encoder, timer, view, transform, {in.width, in.height}, throttled); !ok) return ok;
    return {};
}

Result<void> keep_mask_groups(ChainState& s) {
    for (ViewTargets& v : s.views) {
        const MaskKey key{.depth = static_cast<bool>(v.depth[0]), .depth_identity = v.depth[0].identity,
                          .brush = v.brush.has_value(), .brush_id = v.brush ? v.brush->unique_id : 0};
        if (v.mask_key == key) continue;
        const gpu::BindGroupEntry entries[] = {
            {.binding = 0, .view = v.depth[0] ? &v.depth[0].texture.view : &s.placeholders.mask_depth_none.view},
            {.binding = 1, .view = v.brush ? &v.brush->array.view : &s.placeholders.mask_brush_none.view}};
        if (auto ok = take(v.mask_group, s.device->create_bind_group({.label = "edit-mask-bg", .layout = &s.layouts.mask, .entries = entries}));
            !ok)
            return ok;
        v.mask_key = key;
    }
    return {};
}

}  // namespace nuvra::video::pipeline::edit_chain::internal
