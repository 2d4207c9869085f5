#include "app/render_loop/presenter/video_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/render_loop/presenter/output_background.h"
#include "app/render_loop/presenter/presenter.h"
#include "app/render_loop/presenter/render_targets.h"
#include "app/render_loop/view/depth_choice.h"
#include "gpu/display_color.h"
#include "logging/logging.h"
#include "video/pipeline/test_picture.h"

namespace nuvra::app::render_loop::presenter {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr video::pipeline::PixelSize kTestEye{960, 540};

namespace vp = video::pipeline;

}  // namespace

vp::OutputColourDescription output_colour_of(const SurfaceChoice& choice) {
    vp::OutputColourDescription colour{.surface_carries_light = choice.holds_hdr(), .surface_format = choice.format.format};
    switch (choice.mode.kind) {
        case SurfaceColourMode::Kind::DisplayReferred: break;
        case SurfaceColourMode::Kind::SceneReferred:
            colour.kind = vp::OutputColourDescription::Kind::HighDynamicRange;
            colour.white_nits = choice.mode.sdr_white_nits;
            colour.peak = choice.mode.headroom;
            break;
        case SurfaceColourMode::Kind::ExtendedDynamicRange:
            colour.kind = vp::OutputColourDescription::Kind::WideColour;
            colour.peak = choice.mode.headroom;
            break;
    }
    return colour;
}

PipelineWarmupBuild video_pipeline_warmup_build() {
    return [](gpu::Device& device, const gpu::queue_gate::GatedQueue& queue, gpu::Format surface_format, const WarmupJob& job) {
        vp::BuildRequest request{.colour = {.surface_format = surface_format},
                                 .source = {64, 64},
                                 .output = {64, 64},
                                 .colour_size = {64, 64}};
        if (job.depth_input_size > 0) request.depth_size = job.depth_input_size;
        request.output_mode = job.output_mode;
        auto pipeline = vp::VideoPipeline::build(device, queue, request);
        if (!pipeline) return;  // its error went to the warm-up's scopes
        auto target = device.create_texture({.label = "pipeline-warmup-output", .size = {64, 64, 1}, .format = surface_format,
                                             .usage = gpu::TextureUsage::RenderTarget});
        if (!target) return;
        auto view = target->create_view();
        auto encoder = device.create_command_encoder({.label = "pipeline-warmup"});
        if (!view || !encoder) return;
        pipeline->process_frame(*encoder, nullptr, &*view);
        (void)encoder->finish();  // recorded for the pipelines it makes; never submitted
    };
}

void install_test_source(Presenter& presenter, const native::shell::SharedWindowState& state) {
    if (!gpu::is_switch_on(std::getenv("NUVRA_TEST_SOURCE"))) return;
    GpuSetup& gpu = *presenter.gpu;
    const vp::PixelSize source{2 * kTestEye.width, kTestEye.height};
    const vp::PixelSize output{presenter.surface.configured.width, presenter.surface.configured.height};
    auto pipeline = vp::VideoPipeline::build(gpu.device, gpu.queue,
                                             {.colour = output_colour_of(gpu.surface_choice),
                                              .source = source,
                                              .output = output,
                                              .colour_size = source,
                                              .output_mode = active_output_mode(state)});
    if (!pipeline) {
        NUVRA_LOG_WARN(kLogTarget, "test source not shown: {}", pipeline.error().text());
        return;
    }
    auto shown = pipeline->prepare_for_source({.kind = vp::SourceDescription::Kind::Video, .frame = source}, output);
    pipeline->set_view_mode(vp::ViewMode::SbsFull);
    if (shown) shown = pipeline->upload_picture(vp::make_test_picture(kTestEye));
    if (!shown) {
        NUVRA_LOG_WARN(kLogTarget, "test source not shown: {}", shown.error().text());
        return;
    }
    presenter.video.pipeline = std::move(*pipeline);
    presenter.video.source = source;
    presenter.video.colour = output_colour_of(gpu.surface_choice);
    NUVRA_LOG_INFO(kLogTarget, "test source shown through the video pipeline: {}x{} side by side", source.width, source.height);
}

namespace {

// The picture's colour as the ambient phase last smoothed it (black before its first sample)
// behind the picture, and the soft edge: written when either changed.
void keep_output_blocks(VideoOutput& video, const settings::SettingsSnapshot& settings, settings::OutputMode mode,
                        Size2 surface, const native::shell::SharedWindowState& state) {
    const auto ambient = view::rgb_of(state.view.ambient_colour.load());
    const BackgroundBlock background =
        background_block(settings.ambient, std::nullopt, sampled_colour_of(ambient.value_or(std::array<float, 3>{})));
    const std::array<std::byte, 16> edge =
        edge_block({.output_width = surface.width, .output_height = surface.height, .mode = mode});
    std::array<std::byte, 48> blocks;
    std::memcpy(blocks.data(), background.bytes.data(), 32);
    std::memcpy(blocks.data() + 32, edge.data(), 16);
    if (video.blocks == blocks) return;
    video.pipeline->set_output_blocks(background.bytes, background.needs_ambient_blur, edge);
    video.blocks = blocks;
    video.frame_due = true;
}

}  // namespace

void keep_video_output(Presenter& presenter, FrameFacts& frame, const control::SettingsInForce& settings,
                       const native::shell::SharedWindowState& state) {
    VideoOutput& video = presenter.video;
    if (!video.pipeline) return;
    vp::VideoPipeline& pipeline = *video.pipeline;
    const settings::OutputMode mode = active_output_mode(state);
    const auto& all = settings.current();
    const Size2 surface = presenter.surface.configured;

    const vp::OutputColourDescription colour = output_colour_of(presenter.gpu->surface_choice);
    if (video.colour != colour) {
        pipeline.set_output_colour(colour);
        video.colour = colour;
        video.frame_due = true;
    }
    pipeline.set_output_mode(mode);
    pipeline.resize_output({surface.width, surface.height});
    const EyeSize eye_output = per_eye_output_size({.surface = {surface.width, surface.height}, .mode = mode});
    const EyeSize render = render_size_for({video.source.width, video.source.height}, pipeline.view_mode(), eye_output,
                                           all.headset.render_resolution);
    pipeline.ensure_render_targets({.render = {render.width, render.height}});
    if (auto failure = pipeline.take_target_failure()) {
        NUVRA_LOG_WARN(kLogTarget, "video pipeline released: {} failed: {}", failure->step, failure->text);
        video = {};
        return;
    }
    pipeline.apply_image_filter(video::image_filter::params_from_settings(all.image));
    pipeline.apply_refinement_settings(all.test_lab, all.depth.max_disparity);
    pipeline.set_output_options(all.display.anaglyph_preset, all.display.interleaved_mode);
    keep_output_blocks(video, all, mode, surface, state);
    if (pipeline.take_inputs_changed()) video.frame_due = true;
    frame.start_screen_up = false;
    if (video.frame_due) frame.picture_changed = true;
}

bool record_video_frame(VideoOutput& output, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                        gpu::GpuPassTimer* timer) {
    if (!output.pipeline) return false;
    if (std::exchange(output.frame_due, false)) output.pipeline->process_frame(encoder, timer, &target);
    else output.pipeline->record_output_composite(encoder, target, timer);
    return true;
}

}  // namespace nuvra::app::render_loop::presenter
