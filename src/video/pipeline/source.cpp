// Source preparation: the pipeline forgets what belonged to the previous source and readies its
// input for the new one.
#include <cmath>

#include "logging/logging.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

using Kind = SourceDescription::Kind;

// A screen capture's colour: linear light scaled to its SDR white when it is HDR, else sRGB.
ffmpeg_util::ColourDescription capture_colour(const SourceDescription& source) {
    ffmpeg_util::ColourDescription d;
    d.matrix = ffmpeg_util::colour_code::kMatrixBt709;
    d.primaries = ffmpeg_util::colour_code::kPrimariesBt709;
    d.is_full_range = true;
    if (!source.capture_is_hdr) {
        d.transfer = ffmpeg_util::colour_code::kTransferSrgb;
        return d;
    }
    const float white = source.capture_sdr_white_nits > 0 ? source.capture_sdr_white_nits : 80.0f;
    d.transfer = 3;  // linear light relative to the reference white
    d.gamut_scale = 80.0f / white;
    const std::uint32_t max_cll =
        source.capture_peak_nits ? static_cast<std::uint32_t>(std::lround(*source.capture_peak_nits / white * 100.0f)) : 1000u;
    d.light_levels = ffmpeg_util::LightLevels{.max_cll = max_cll, .max_fall = 0};
    return d;
}

}  // namespace

Result<void> prepare_for_source(State& s, const SourceDescription& source, PixelSize output) {
    resize_output(s, output);
    const SampleAspect aspect = source.kind == Kind::Video || source.kind == Kind::VideoOther ? source.sample_aspect : SampleAspect{};
    if (aspect != s.view.sample_aspect) {
        s.view.sample_aspect = aspect;
        write_view_framing_uniforms(s);
    }
    s.view.source_crop = {0, 0, 1, 1};
    write_source_crop(s);
    write_stereo_split(s);
    s.depth.cpu_map.clear();
    s.view.eyes_from_outside = false;
    if (source.kind == Kind::AudioOnly || source.kind == Kind::SplatScene || source.kind == Kind::Volume) return {};

    s.view.is_still_picture = source.kind == Kind::StillPicture;
    s.view.is_live_capture = source.kind == Kind::CaptureDevice || source.kind == Kind::ScreenCapture;
    s.depth.restart_history = true;
    enter_depth_fallback(s, 2);  // content change: the first depth result of the source ends it
    s.depth.carried_dirty = true;
    s.depth.crossfade_armed = false;
    s.depth.map_crossfade_start.reset();
    s.counters.conversion_key.reset();
    s.counters.filter_key.reset();
    s.counters.sharpen_key.reset();

    s.colour.source = source.kind == Kind::ScreenCapture ? capture_colour(source) : source.colour;
    s.colour.override_description.reset();
    s.filter.reset_peak(s.queue);
    write_colour_conversion_block(s);

    const bool is_rgba = source.kind == Kind::StillPicture || source.kind == Kind::AnimatedPicture || source.kind == Kind::ScreenCapture;
    const PixelSize frame{std::max(source.frame.width, 1u), std::max(source.frame.height, 1u)};
    s.input.rgba_input = is_rgba;
    s.input.has_picture = false;
    s.input.rgba_identity = 0;
    auto input = is_rgba ? ensure_rgba_input(s, frame)
                         : ensure_yuv_planes(s, frame, source.high_bit_depth && source.kind != Kind::CaptureDevice);
    prepare_eye_textures(s);
    return input;
}

Result<void> take_eyes_from_outside(State& s, PixelSize source) {
    s.view.eyes_from_outside = true;
    s.view.is_still_picture = false;
    s.input.source_size = source;
    s.input.has_picture = false;
    set_view_mode(s, ViewMode::SbsFull);
    s.targets.eye_size = {};  // made anew at the new size
    prepare_eye_textures(s);
    write_view_framing_uniforms(s);
    write_sharpen_uniform(s);
    if (s.targets.failure) return std::unexpected(Error{ErrorKind::Other, s.targets.failure->text});
    if (!s.targets.left) return std::unexpected(Error{ErrorKind::Other, "the eye textures could not be made"});
    return {};
}

}  // namespace nuvra::video::pipeline::internal
