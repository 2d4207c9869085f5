#include "video/pipeline/pipeline.h"

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline {

using internal::kLogTarget;

Result<VideoPipeline> VideoPipeline::build(gpu::Device& device, const GatedQueue& queue, const BuildRequest& request) {
    auto state = internal::build_state(device, queue, request);
    if (!state) return std::unexpected(state.error());
    return VideoPipeline(std::move(*state));
}

VideoPipeline::VideoPipeline(std::unique_ptr<internal::State> state) : state_(std::move(state)) {}
VideoPipeline::VideoPipeline(VideoPipeline&&) noexcept = default;
VideoPipeline& VideoPipeline::operator=(VideoPipeline&& other) noexcept {
    if (this != &other) {
        if (state_) internal::release_finished_uploads(*state_, true);
        state_ = std::move(other.state_);
    }
    return *this;
}

VideoPipeline::~VideoPipeline() {
    if (state_) internal::release_finished_uploads(*state_, true);
}

std::shared_ptr<ffmpeg_util::FramePool> VideoPipeline::frame_pool() const { return state_->frame_pool; }

Result<void> VideoPipeline::prepare_for_source(const SourceDescription& source, PixelSize output) {
    state_->inputs_changed = true;
    return internal::prepare_for_source(*state_, source, output);
}

Result<void> VideoPipeline::take_eyes_from_outside(PixelSize eye) {
    internal::State& s = *state_;
    const PixelSize source{2 * std::max(eye.width, 1u), std::max(eye.height, 1u)};
    if (s.view.eyes_from_outside && s.input.source_size == source && s.targets.left) return {};
    s.inputs_changed = true;
    return internal::take_eyes_from_outside(s, source);
}

const gpu::TextureView& VideoPipeline::eye_view(int eye) const {
    return eye == 0 ? state_->targets.left.view : state_->targets.right.view;
}

Result<void> VideoPipeline::upload_picture(std::shared_ptr<const ffmpeg_util::DecodedFrame> picture) {
    state_->inputs_changed = true;
    return internal::upload_picture(*state_, std::move(picture));
}

Result<void> VideoPipeline::upload_rgba_picture(const RgbaPicture& picture) {
    state_->inputs_changed = true;
    return internal::upload_rgba_picture(*state_, picture);
}

Result<void> VideoPipeline::install_depth_map(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                              std::uint32_t height, bool from_source, const DepthMapExtras& extras) {
    state_->inputs_changed = true;
    return internal::install_depth_map(*state_, bytes, width, height, from_source, extras);
}

void VideoPipeline::apply_refinement_settings(const settings::TestLabSettings& lab, float depth_strength) {
    internal::apply_refinement_settings(*state_, lab, depth_strength);
}

void VideoPipeline::request_depth_input(const DepthStepRequest& request) {
    state_->depth_input.request = request;
    state_->inputs_changed = true;
}

bool VideoPipeline::depth_driven_frame_step(gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    return internal::depth_driven_frame_step(*state_, encoder, timer);
}

std::optional<ModelInput> VideoPipeline::take_model_input(gpu::SubmissionIndex submitted) {
    return internal::take_model_input(*state_, submitted);
}

void VideoPipeline::set_view_mode(ViewMode mode) {
    if (state_->view.eyes_from_outside) return;
    if (mode != state_->view.view_mode) state_->inputs_changed = true;
    internal::set_view_mode(*state_, mode);
}
void VideoPipeline::set_output_mode(OutputMode mode) {
    if (mode != state_->view.output_mode) state_->inputs_changed = true;
    internal::set_output_mode(*state_, mode);
}
void VideoPipeline::set_eye_flags(const EyeFlags& flags) {
    if (!(flags == state_->view.eye_flags)) state_->inputs_changed = true;
    internal::set_eye_flags(*state_, flags);
}

void VideoPipeline::set_projection(std::uint8_t projection) {
    auto& view = state_->view;
    if (projection == view.projection) return;
    if (projection != 0 && !view.warned_projection) {
        NUVRA_LOG_WARN(kLogTarget, "sphere and fisheye projections are not drawn yet; the picture is shown flat");
        view.warned_projection = true;
    }
    view.projection = projection;
    state_->inputs_changed = true;
}

void VideoPipeline::set_rotation(std::uint8_t quarter_turns) {
    auto& s = *state_;
    if ((quarter_turns & 3) == s.view.rotation_turns) return;
    s.view.rotation_turns = quarter_turns & 3;
    s.inputs_changed = true;
    ++s.view.uniform_generation;
    internal::write_input_rotation(s);
    internal::write_late_rotation(s);
    internal::write_view_framing_uniforms(s);
    if (internal::is_depth_driven(s.view.view_mode)) internal::enter_depth_fallback(s, 3);
}

void VideoPipeline::set_mono_eye(std::uint8_t mono_eye) {
    auto& s = *state_;
    if (mono_eye == s.view.mono_eye) return;
    s.view.mono_eye = mono_eye;
    s.inputs_changed = true;
    internal::write_source_crop(s);
    internal::write_view_framing_uniforms(s);
    ++s.view.uniform_generation;
}

void VideoPipeline::set_source_crop(const std::array<float, 4>& rect) {
    auto& s = *state_;
    if (rect == s.view.source_crop) return;  // a NaN never equals: rewritten
    s.view.source_crop = rect;
    s.inputs_changed = true;
    ++s.view.uniform_generation;
    internal::write_source_crop(s);
    internal::write_stereo_split(s);
    internal::write_view_framing_uniforms(s);
}

void VideoPipeline::set_flat_view(float zoom, std::array<float, 2> pan) {
    auto& s = *state_;
    if (zoom == s.view.flat_zoom && pan == s.view.flat_pan) return;
    s.inputs_changed = true;
    internal::set_flat_view(s, zoom, pan);
}

void VideoPipeline::resize_output(PixelSize output) { internal::resize_output(*state_, output); }

void VideoPipeline::apply_depth_settings(const DepthSettings& settings) {
    if (!(settings == state_->depth.settings)) state_->inputs_changed = true;
    internal::apply_depth_settings(*state_, settings);
}

void VideoPipeline::apply_image_filter(const image_filter::ImageFilterParams& params) {
    const std::uint64_t before = state_->filter.generation();
    state_->filter.apply(*state_->device, state_->queue, params);
    if (state_->filter.generation() != before) state_->inputs_changed = true;
}

void VideoPipeline::set_output_options(settings::AnaglyphPreset anaglyph, settings::InterleavedMode interleave) {
    auto& s = *state_;
    if (anaglyph == s.view.anaglyph && interleave == s.view.interleave) return;
    s.view.anaglyph = anaglyph;
    s.view.interleave = interleave;
    internal::write_output_options(s);
}

void VideoPipeline::set_output_blocks(std::span<const std::byte, 32> background, bool needs_ambient_blur,
                                      std::span<const std::byte, 16> edge) {
    auto& s = *state_;
    s.view.needs_ambient_blur = needs_ambient_blur;
    for (auto& variant : s.passes.variants) {
        internal::write(s, variant.uniform, 40, background);
        internal::write(s, variant.uniform, 144, edge);
    }
}

bool VideoPipeline::take_inputs_changed() { return std::exchange(state_->inputs_changed, false); }

void VideoPipeline::set_output_colour(const OutputColourDescription& colour) {
    auto& s = *state_;
    internal::derive_output_colour(s, colour);
    for (auto& variant : s.passes.variants) internal::write_value(s, variant.uniform, 72, s.colour.sdr_white_scale);
    internal::write_sharpen_uniform(s);
    internal::write_colour_conversion_block(s);
}

void VideoPipeline::ensure_render_targets(const FramingRequest& request) {
    const std::uint64_t before = state_->targets.generation;
    internal::ensure_render_targets(*state_, request);
    if (state_->targets.generation != before) state_->inputs_changed = true;
}

void VideoPipeline::process_frame(gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::TextureView* output) {
    internal::process_frame(*state_, encoder, timer, output);
}

void VideoPipeline::record_output_composite(gpu::CommandEncoder& encoder, const gpu::TextureView& output, gpu::GpuPassTimer* timer) {
    internal::record_output_composite(*state_, encoder, output, timer);
}

std::optional<RenderTargetFailure> VideoPipeline::take_target_failure() { return std::exchange(state_->targets.failure, std::nullopt); }

PixelSize VideoPipeline::view_size() const { return state_->targets.view_size; }
PixelSize VideoPipeline::eye_size() const { return state_->targets.eye_size; }
PixelSize VideoPipeline::output_size() const { return state_->view.output_size; }
PixelSize VideoPipeline::picture_eye_size() const { return internal::display_eye_size(*state_); }
std::optional<std::uint64_t> VideoPipeline::pixel_budget() const { return state_->targets.pixel_budget; }
ViewMode VideoPipeline::view_mode() const { return state_->view.view_mode; }
OutputMode VideoPipeline::output_mode() const { return state_->view.output_mode; }
std::uint64_t VideoPipeline::uniform_generation() const { return state_->view.uniform_generation; }
std::uint64_t VideoPipeline::conversion_count() const {
    return state_->counters.conversions_capture + state_->counters.conversions_filtered;
}
const gpu::Texture& VideoPipeline::eye_texture(int eye) const {
    return eye == 0 ? state_->targets.left.texture : state_->targets.right.texture;
}
const gpu::Texture& VideoPipeline::filtered_colour() const { return state_->targets.filtered.texture; }
const gpu::Texture& VideoPipeline::post_depth() const { return state_->depth.chain.post.texture; }

}  // namespace nuvra::video::pipeline
