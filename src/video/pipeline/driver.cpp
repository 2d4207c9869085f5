// The per-frame driver: one call records every pass of the frame, in a fixed order, because each
// pass reads what the earlier ones wrote into the same encoder.
#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

// The picture converted to linear light: into "pipeline-filtered-color" when no filter pass
// follows, else into "pipeline-color" for the filter. A still picture converts once per change.
void record_conversion(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, bool bypass) {
    Counters& c = s.counters;
    std::uint64_t& counter = bypass ? c.conversions_filtered : c.conversions_capture;
    const std::array<std::uint64_t, 6> key{s.view.uniform_generation, std::uint64_t{bypass} | std::uint64_t{s.input.has_picture} << 1 |
                                                                            std::uint64_t{s.input.rgba_input} << 2,
                                           s.input.picture_serial, std::uint64_t{s.targets.view_size.width} << 32 | s.targets.view_size.height,
                                           s.targets.generation, counter};
    if (s.view.is_still_picture && c.conversion_key == key) return;
    const Tex& target = bypass ? s.targets.filtered : s.targets.colour;
    const gpu::RenderPassColorAttachment targets[] = {{.view = &target.view, .clear_value = {0, 0, 0, 1}}};
    gpu::RenderPass pass =
        encoder.begin_render_pass({.label = "yuv-to-rgb", .color_attachments = targets, .timestamp_writes = timed(timer, "yuv-to-rgb")});
    if (s.input.has_picture) {
        const Input& in = s.input;
        if (in.rgba_input) {
            pass.set_pipeline(in.passthrough_pipeline);
            pass.set_bind_group(0, in.passthrough_group);
        } else if (in.is_planar) {
            pass.set_pipeline(in.high_bit_depth ? in.planar_ten_pipeline : in.planar_pipeline);
            pass.set_bind_group(0, in.planar_group);
        } else {
            pass.set_pipeline(in.yuv_pipeline);
            pass.set_bind_group(0, in.yuv_group);
        }
        pass.draw(3, 1);
    }
    pass.end();
    ++counter;
    auto stored = key;
    stored[5] = counter;
    c.conversion_key = stored;
}

void record_filter(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    Counters& c = s.counters;
    const PixelSize size = s.targets.view_size;
    const std::array<std::uint64_t, 5> key{1, c.conversions_capture, s.filter.generation(),
                                           std::uint64_t{size.width} << 32 | size.height, c.filter_runs};
    if (s.view.is_still_picture && c.filter_key == key) return;
    s.filter.record(encoder, s.queue, size.width, size.height, s.view.uniform_generation, timer);
    ++c.filter_runs;
    auto stored = key;
    stored[4] = c.filter_runs;
    c.filter_key = stored;
}

// Where eye `e` lies in the filtered picture as a whole-texel rectangle, when the split is exactly
// that rectangle (both eyes of a side-by-side or top-bottom picture filling the picture, no crop
// or vertical eye offset): the eye is then copied instead of drawn.
std::optional<gpu::Origin3D> exact_eye_origin(const State& s, int e) {
    const ViewMode mode = s.view.view_mode;
    const bool side_by_side = mode == ViewMode::SbsHalf || mode == ViewMode::SbsFull;
    const bool top_bottom = mode == ViewMode::TbHalf || mode == ViewMode::TbFull;
    if (!side_by_side && !top_bottom) return std::nullopt;
    if (s.view.source_crop != std::array<float, 4>{0, 0, 1, 1} || s.depth.settings.eye_offsets != std::array<std::int32_t, 2>{}) return std::nullopt;
    const PixelSize view = s.targets.view_size, eye = s.targets.eye_size;
    const bool fits = side_by_side ? eye.width * 2 == view.width && eye.height == view.height
                                   : eye.height * 2 == view.height && eye.width == view.width;
    if (!fits || eye.width < 3 || eye.height < 3) return std::nullopt;
    const auto at = static_cast<std::uint32_t>(e);
    return side_by_side ? gpu::Origin3D{at * eye.width, 0, 0} : gpu::Origin3D{0, at * eye.height, 0};
}

void record_split_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    const std::array<const Tex*, 2> eyes{&s.targets.left, &s.targets.right};
    for (int e = 0; e < 2; ++e) {
        if (!s.view.packing.draws_eye(e)) continue;
        if (const auto origin = exact_eye_origin(s, e)) {
            const PixelSize eye = s.targets.eye_size;
            encoder.copy_texture_to_texture({.texture = &s.targets.filtered.texture, .origin = *origin},
                                            {.texture = &eyes[e]->texture}, {eye.width, eye.height, 1});
            continue;
        }
        const gpu::RenderPassColorAttachment targets[] = {{.view = &eyes[e]->view, .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "stereo-split-eye", .color_attachments = targets, .timestamp_writes = timed(timer, "stereo-split")});
        pass.set_pipeline(s.passes.split_pipeline);
        pass.set_bind_group(0, s.passes.split_groups[e]);
        pass.draw(3, 1);
        pass.end();
    }
}

// The eyes follow the picture's eye size unless a sphere view fixes them.
void follow_eye_size(State& s) {
    if (s.targets.capped || wanted_eye_size(s) == s.targets.eye_size) return;
    prepare_eye_textures(s);
    write_view_framing_uniforms(s);
    write_sharpen_uniform(s);
}

// The depth of a depth-driven view: its fades, its source and its refinement.
void record_depth(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    write_warp_frame(s);
    if (record_depth_source(s, encoder, timer)) record_stable_to_post(s, encoder, timer);
}

// The picture in linear light, filtered when the frame needs it.
void record_linear_picture(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer) {
    const bool bypass = image_filter::is_bypassed(s.filter.params(), s.filter.context(), false);
    record_conversion(s, encoder, timer, bypass);
    if (!bypass) record_filter(s, encoder, timer);
}

// The eyes: synthesised from depth, split out of a packed picture, or none when the output shows
// the picture once.
void record_eyes(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, bool depth_view) {
    if (shows_single_picture(s)) return;
    if (depth_view) record_mesh_warp_eyes(s, encoder, timer);
    else record_split_eyes(s, encoder, timer);
}

// Sharpening and the backdrop, then the packing into the output when there is one.
void record_output_stages(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::TextureView* output) {
    record_sharpen(s, encoder, timer);
    record_ambient_blur(s, encoder, timer);
    if (output) record_output_composite(s, encoder, *output, timer);
}

}  // namespace

void process_frame(State& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::TextureView* output) {
    release_finished_uploads(s, false);
    if (!s.targets.colour) return;  // the targets gave up (see take_target_failure)
    follow_eye_size(s);
    const bool depth_view = is_depth_driven(s.view.view_mode);
    if (depth_view) record_depth(s, encoder, timer);
    record_linear_picture(s, encoder, timer);
    // The depth model's input for the next map, when one was asked for.
    if (s.view.view_mode == ViewMode::DepthDriven) (void)depth_driven_frame_step(s, encoder, timer);
    if (!s.editing.active || !record_edited_eyes(s, encoder, timer)) record_eyes(s, encoder, timer, depth_view);
    record_output_stages(s, encoder, timer, output);
    // A fade between depth states moves with time: the next frame must run again.
    if (s.depth.crossfade_start || s.depth.map_crossfade_start) s.inputs_changed = true;
}

}  // namespace nuvra::video::pipeline::internal
