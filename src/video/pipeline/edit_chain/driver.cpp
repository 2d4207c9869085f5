// edit_chain_run, the one entry of the live chain: the stages in their fixed order, each under its
// condition, every pass recorded into the caller's encoder. Also the chain state's own accessors.
#include "logging/logging.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/applied_params.h"

namespace nuvra::video::pipeline::edit_chain {
namespace internal {
namespace {

constexpr std::uint64_t kThrottleNs = 300'000'000;

bool within(const FrameTime& earlier, const FrameTime& now, std::uint64_t limit_ns) {
    const auto a = static_cast<__int128>(earlier.seconds) * 1'000'000'000 + earlier.nanoseconds;
    const auto b = static_cast<__int128>(now.seconds) * 1'000'000'000 + now.nanoseconds;
    return b <= a || b - a < limit_ns;  // a time before the stored one counts as no time at all
}

// Step 1: the per-view targets, rebuilt on a new picture size or view count.
Result<void> keep_structure(ChainState& s, const EditFrameInputs& in) {
    const Size size{std::max(in.width, 1u), std::max(in.height, 1u)};
    const std::uint32_t count = std::clamp(in.view_count, 1u, 2u);
    if (s.tag != ChainState::Tag::None && s.built_size == size && s.built_count == count) return {};
    s.views.clear();
    s.overlay_pair_group = {};
    for (std::uint32_t view = 0; view < count; ++view) {
        auto targets = build_view_targets(s, view, size, *in.source);
        if (!targets) return std::unexpected(targets.error());
        s.views.push_back(std::move(*targets));
    }
    s.built_size = size;
    s.built_count = count;
    s.tag = ChainState::Tag::Built;
    s.output_hash.reset();
    s.histogram_done = false;
    s.denoise_cache.reset();
    s.depth_line_key.reset();
    s.disparity = {};
    s.disparity_key.reset();
    s.last_extract.reset();
    s.last_change.reset();
    s.draft_mode = false;
    s.view_scale = std::max(in.aspect, 1e-4f);
    s.source_view_id = in.source->texture_id();
    return {};
}

// Steps 6 and 7: extraction when anything it depends on changed, then the analysis.
Result<bool> keep_extraction(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                             const EditFrameInputs& in) {
    if (s.source_view_id != in.source->texture_id()) {
        if (auto ok = rebind_sources(s, *in.source); !ok) return std::unexpected(ok.error());
        s.source_view_id = in.source->texture_id();
    }
    const std::uint64_t hash = extract_hash(s, params, in);
    const bool changed = s.tag != ChainState::Tag::Extracted || hash != s.extract_hash;
    bool throttled = false;
    if (changed) {
        if (s.last_extract) throttled = within(*s.last_extract, in.time, kThrottleNs);
        s.last_extract = in.time;
        record_extract(s, encoder, timer, params, in);
        record_analysis(s, encoder, timer);
    }
    s.tag = ChainState::Tag::Extracted;
    s.extract_hash = hash;
    return throttled;
}

bool histogram_wanted(const ChainState& s) {
    return s.flags.editor_view && !s.flags.selected_local && s.flags.depth_tint_amount <= 0 &&
           !(s.uniforms[0].at(develop_at::kDepthTintMix) > 0);
}

Result<bool> run_chain(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditFrameInputs& in) {
    if (!in.source || !in.outputs[0] || (in.view_count == 2 && !in.outputs[1])) return false;
    if (auto ok = keep_structure(s, in); !ok) return std::unexpected(ok.error());
    const EditParams params = build_edit_params(s.wanted, s.flags.show_original, s.views.size());
    const float aspect = corrected_aspect(params, in.aspect);
    if (auto ok = keep_warp_meshes(s, params, aspect); !ok) return std::unexpected(ok.error());
    if (auto ok = keep_view_depth(s, encoder, params, in); !ok) return std::unexpected(ok.error());
    auto throttled = keep_extraction(s, encoder, timer, params, in);
    if (!throttled) return std::unexpected(throttled.error());
    s.source_peak = in.source_peak;
    s.view_scale = std::max(in.aspect, 1e-4f);
    if (auto ok = keep_denoise(s, encoder, timer, params, {in.width, in.height}); !ok) return std::unexpected(ok.error());
    if (auto ok = keep_brush_layers(s, encoder, timer, params, in, *throttled); !ok) return std::unexpected(ok.error());
    if (auto ok = keep_mask_groups(s); !ok) return std::unexpected(ok.error());
    auto frame = prepare_develop(s, params, in);
    if (!frame) return std::unexpected(frame.error());
    if (auto ok = prepare_overlay(s, in); !ok) return std::unexpected(ok.error());
    auto rendered = render_outputs(s, encoder, timer, *frame, in);
    if (!rendered) return std::unexpected(rendered.error());
    const bool histogram = histogram_wanted(s) && (*rendered || !s.histogram_done || s.histogram_hash != frame->view_hash);
    if (histogram) {
        std::array<const gpu::TextureView*, 2> views{};
        for (std::size_t v = 0; v < s.views.size(); ++v)
            views[v] = s.views[v].overlay_scratch ? &s.views[v].overlay_scratch.view : in.outputs[v];
        if (auto ok = record_histogram(s, encoder, timer, std::span(views).first(s.views.size()), {in.width, in.height}, in.display_headroom);
            !ok)
            return std::unexpected(ok.error());
    }
    if (auto ok = record_overlay(s, encoder, timer, *rendered, in); !ok) return std::unexpected(ok.error());
    if (histogram) {
        s.histogram_done = true;
        s.histogram_hash = frame->view_hash;
    }
    s.completed = true;
    if (s.thumbnail_blocks)
        if (auto ok = render_thumbnails(s, encoder, in); !ok) return std::unexpected(ok.error());
    return *rendered;
}

}  // namespace
}  // namespace internal

EditChainState::EditChainState(std::unique_ptr<internal::ChainState> state) : state_(std::move(state)) {}
EditChainState::EditChainState(EditChainState&&) noexcept = default;
EditChainState& EditChainState::operator=(EditChainState&&) noexcept = default;
EditChainState::~EditChainState() = default;

void EditChainState::set_wanted(const EditParams& params) { state_->wanted = params; }
const EditParams& EditChainState::wanted() const { return state_->wanted; }
void EditChainState::set_editor_flags(const EditorFlags& flags) { state_->flags = flags; }
void EditChainState::set_brush_items(std::vector<BrushItem> items) { state_->brush_items = std::move(items); }
void EditChainState::set_depth_source(std::shared_ptr<const DepthSource> source) { state_->depth_source = std::move(source); }
void EditChainState::set_thumbnail_blocks(std::optional<std::vector<EditParams>> blocks) { state_->thumbnail_blocks = std::move(blocks); }
const EditParams& EditChainState::applied() const { return state_->applied; }
bool EditChainState::in_draft_mode() const { return state_->draft_mode; }
bool EditChainState::tools_in_use() const { return state_->tools_in_use; }
bool EditChainState::has_rendered() const { return state_->completed; }
PassCounts EditChainState::pass_counts() const { return state_->counts; }

ThumbnailAtlasView EditChainState::thumbnails() const {
    const internal::ThumbnailAtlas& t = state_->thumbs;
    if (!t.atlas) return {};
    return {&t.atlas.texture, t.tiles, t.layout.columns, t.layout.tile_width, t.layout.tile_height, t.aspect};
}

std::optional<std::vector<EditorHistogram>> EditChainState::take_histograms() { return internal::read_histogram(*state_); }

Result<EditChainState> build_edit_chain(gpu::Device& device, const GatedQueue& queue) {
    auto state = internal::build_chain_state(device, queue);
    if (!state) return std::unexpected(state.error());
    return EditChainState(std::move(*state));
}

Result<bool> edit_chain_run(EditChainState& state, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditFrameInputs& inputs) {
    return internal::run_chain(*state.state_, encoder, timer, inputs);
}

}  // namespace nuvra::video::pipeline::edit_chain
