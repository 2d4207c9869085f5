// The photo editor in the video pipeline: while a picture is edited its eyes are the edit chain's
// developed views (both views of a packed stereo picture, else the one picture shown in both
// eyes), developed from the pipeline's linear picture.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/hash.h"
#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

edit_chain::FrameTime frame_time_now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return {static_cast<std::uint64_t>(ns / 1'000'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// Changes whenever the linear picture the chain reads was drawn anew.
std::uint64_t picture_identity(const State& s) {
    SipHasher13 h;
    h.u64(s.input.picture_serial);
    h.u64(s.counters.conversions_filtered);
    h.u64(s.counters.filter_runs);
    h.u64(s.targets.generation);
    return h.finish();
}

}  // namespace

PixelSize edited_size(const State& s, PixelSize size) {
    const Editing& e = s.editing;
    if (!e.active || !e.params) return size;
    const auto& crop = e.params->geometry.crop;
    auto part = [](std::uint32_t side, float fraction) {
        const double v = std::round(static_cast<double>(side) * std::clamp(static_cast<double>(fraction), 0.0, 1.0));
        return static_cast<std::uint32_t>(std::max(v, 1.0));
    };
    PixelSize out{part(size.width, crop[2]), part(size.height, crop[3])};
    if (e.params->orient.left.turns % 2 == 1) std::swap(out.width, out.height);
    return out;
}

PixelSize wanted_eye_size(const State& s) {
    return s.targets.capped ? s.targets.cap : edited_size(s, eye_size_for(s.view.view_mode, s.input.source_size));
}

bool record_edited_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    Editing& e = s.editing;
    if (!e.chain || !s.targets.left || !s.targets.right || !s.targets.filtered) return false;
    const bool pair = settings::is_packed(s.view.view_mode);
    const PixelSize eye{raised(s.targets.eye_size.width), raised(s.targets.eye_size.height)};
    edit_chain::EditFrameInputs in;
    in.view_count = pair ? 2 : 1;
    in.width = eye.width, in.height = eye.height;
    in.source = &s.targets.filtered.view;
    in.source_identity = picture_identity(s);
    in.outputs = {&s.targets.left.view, pair ? &s.targets.right.view : nullptr};
    in.packing = pair ? s.view.view_mode : settings::ViewMode::TwoD;
    in.geometry = {0, 0, static_cast<std::int32_t>(s.targets.view_size.height)};
    in.transfer_kind = 3;  // the pipeline's picture is linear light already
    in.source_peak = s.colour.white_nits * std::max(s.colour.headroom, 1.0f);
    const PixelSize shown = unedited_display_eye_size(s);
    in.aspect = static_cast<float>(std::max(shown.width, 1u)) / static_cast<float>(std::max(shown.height, 1u));
    in.time = frame_time_now();
    in.display_headroom = s.colour.headroom;
    in.reference_white = s.colour.white_nits;
    e.chain->set_editor_flags(e.flags);
    e.chain->set_wanted(e.params.value_or(editor::stack::EditParams{}));
    auto rendered = edit_chain::edit_chain_run(*e.chain, encoder, timer, in);
    if (!rendered) {
        if (!e.warned) NUVRA_LOG_WARN(kLogTarget, "editor: the edit chain could not develop the picture: {}", rendered.error().text());
        e.warned = true;
        return false;
    }
    // A single picture shows in both eyes.
    if (*rendered && !pair)
        encoder.copy_texture_to_texture({.texture = &s.targets.left.texture}, {.texture = &s.targets.right.texture},
                                        {eye.width, eye.height, 1});
    // Leaving draft mode needs a frame after the changes stop.
    if (e.chain->in_draft_mode()) s.inputs_changed = true;
    return true;
}

}  // namespace nuvra::video::pipeline::internal

namespace nuvra::video::pipeline {

Result<void> VideoPipeline::start_editing() {
    internal::State& s = *state_;
    if (!s.editing.chain) {
        auto chain = edit_chain::build_edit_chain(*s.device, s.queue);
        if (!chain) return std::unexpected(chain.error());
        s.editing.chain.emplace(std::move(*chain));
    }
    if (!s.editing.active) s.inputs_changed = true;
    s.editing.active = true;
    s.editing.warned = false;
    return {};
}

void VideoPipeline::stop_editing() {
    internal::State& s = *state_;
    if (s.editing.active) s.inputs_changed = true;
    s.editing.active = false;
    s.editing.params.reset();
}

bool VideoPipeline::is_editing() const { return state_->editing.active; }

bool VideoPipeline::set_edit_params(const editor::stack::EditParams& params) {
    internal::Editing& e = state_->editing;
    if (e.params && *e.params == params) return false;  // a NaN never equals: changed on every frame
    e.params = params;
    state_->inputs_changed = true;
    return true;
}

void VideoPipeline::set_editor_flags(const edit_chain::EditorFlags& flags) {
    internal::Editing& e = state_->editing;
    if (e.flags == flags) return;
    e.flags = flags;
    state_->inputs_changed = true;
}

void VideoPipeline::set_edit_brush_items(std::vector<edit_chain::BrushItem> items) {
    if (state_->editing.chain) state_->editing.chain->set_brush_items(std::move(items));
}

edit_chain::EditChainState* VideoPipeline::edit_chain() {
    return state_->editing.chain ? &*state_->editing.chain : nullptr;
}

}  // namespace nuvra::video::pipeline
