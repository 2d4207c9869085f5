#include "app/render_loop/load_file/load_format.h"

#include <cmath>

#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";

using detection::LayoutCertainty;
using detection::LayoutKind;
using detection::StereoLayout;

constexpr float kDegree = 3.14159265358979f / 180.0f;

bool same_angle(float rad, float degrees) { return std::abs(rad - degrees * kDegree) < 1e-5f; }

// The projection the source states: the lens of a lens-only note, or a cube map the container
// names; 255 when it states none.
std::uint8_t stated_projection(const OpenSideInfo& side, const std::optional<detection::ContainerHint>& hint) {
    if (const auto* note = std::get_if<LensOnlyNote>(&side.lens_notes)) {
        if (note->circles == 1) {
            if (same_angle(note->half_fov_rad, 72) && note->mapping == 0) return 5;
            if (same_angle(note->half_fov_rad, 90)) return note->mapping <= 3 ? static_cast<std::uint8_t>(6 + note->mapping) : 255;
            if (note->mapping != 0) return 255;
            if (same_angle(note->half_fov_rad, 95)) return 10;
            if (same_angle(note->half_fov_rad, 100)) return 11;
            if (same_angle(note->half_fov_rad, 110)) return 12;
        } else if (note->circles == 2 && note->mapping == 0 && same_angle(note->half_fov_rad, 92)) {
            return 13;
        }
        return 255;
    }
    // A calibration is only usable through the lens fit of the pipeline's lens view.
    if (std::holds_alternative<DualLensCalibration>(side.lens_notes)) return 255;
    const bool cubemap = hint && hint->spherical && hint->spherical->kind == detection::ContainerSpherical::Kind::Cubemap;
    return cubemap ? 14 : 255;
}

std::optional<detection::ContainerHint> container_hint_of(const OpenedSource& source) {
    if (const auto* video = std::get_if<OpenedVideo>(&source); video && video->source) return video->source->facts().container_hint;
    return std::nullopt;
}

std::string_view pre_composited_key(detection::PreCompositedKind kind) {
    switch (kind) {
        case detection::PreCompositedKind::Anaglyph: return "toast.format.preCompositedAnaglyph";
        case detection::PreCompositedKind::Checkerboard: return "toast.format.preCompositedCheckerboard";
        case detection::PreCompositedKind::ColumnInterleaved: return "toast.format.preCompositedColumnInterleaved";
        case detection::PreCompositedKind::FrameSequential: return "toast.format.preCompositedFrameSequential";
    }
    return "toast.format.preCompositedAnaglyph";
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> frame_size_of(const OpenedSource& source) {
    return std::visit(
        [](const auto& s) -> std::pair<std::uint32_t, std::uint32_t> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, OpenedStill>) return {s.picture.width, s.picture.height};
            else if constexpr (std::is_same_v<T, OpenedVideo> || std::is_same_v<T, OpenedAnimated> ||
                               std::is_same_v<T, OpenedCaptureDevice> || std::is_same_v<T, OpenedScreenCapture>)
                return {s.width, s.height};
            else return {0, 0};
        },
        source);
}

LoadFormat decide_load_format(const OpenedMedia& media, std::string_view path, const ffmpeg_util::DecodedFrame* first_frame,
                              const FormatChoiceInputs& inputs, const std::optional<StereoDecision>& remembered) {
    LoadFormat out;
    std::tie(out.frame_width, out.frame_height) = frame_size_of(media.source);
    const auto hint = container_hint_of(media.source);
    if (hint) {
        auto stereo_text = [&] { return hint->stereo ? std::to_string(static_cast<int>(hint->stereo->kind)) : std::string("none"); };
        auto spherical_text = [&] {
            return hint->spherical ? std::to_string(static_cast<int>(hint->spherical->kind)) : std::string("none");
        };
        NUVRA_LOG_INFO(kLogTarget, "container hint: stereo={} swap_eyes={} spherical={} horizontal_crop={}", stereo_text(),
                       hint->swap_eyes, spherical_text(), hint->horizontal_crop);
    }
    const SourceKind kind = kind_of(media.source);
    bool anaglyph_found = false;
    bool is_picture = false;
    const auto* note = std::get_if<LensOnlyNote>(&media.side.lens_notes);
    if (media.side.carried_format) {
        out.decision = StereoDecision::unpack(media.side.carried_format->decision);
    } else if (remembered) {
        out.decision = *remembered;
    } else if (std::holds_alternative<DualLensCalibration>(media.side.lens_notes) || (note && note->assumed_centre)) {
        // Without a lens fit the rig counts as one found circle: a 190-degree flat view.
        out.decision = StereoDecision{.fov = 190, .layout = StereoLayout(LayoutKind::TwoD), .confidence = LayoutCertainty::Explicit};
    } else {
        switch (kind) {
            case SourceKind::Video: {
                const auto& video = std::get<OpenedVideo>(media.source);
                const VideoDecision decided = decide_video_stereo(path, video.width, video.height, video.sample_aspect_num,
                                                                  video.sample_aspect_den, hint, first_frame);
                out.decision = decided.decision;
                out.plan = decided.plan;
                out.arm_recheck = decided.inconclusive;
                break;
            }
            case SourceKind::Still: {
                const auto& still = std::get<OpenedStill>(media.source).picture;
                std::span<const std::uint8_t> rgba;
                if (still.upload) rgba = still.upload->rgba8;
                out.decision = detect_picture_layout(path, std::nullopt, still.width, still.height, still.width, still.height, rgba,
                                                     &anaglyph_found);
                is_picture = true;
                break;
            }
            case SourceKind::Animated: {
                const auto& animated = std::get<OpenedAnimated>(media.source);
                std::span<const std::uint8_t> rgba;
                if (!animated.frames.empty() && animated.frames.front().rgba) rgba = *animated.frames.front().rgba;
                out.decision = detect_picture_layout(path, std::nullopt, animated.width, animated.height, animated.width,
                                                     animated.height, rgba, &anaglyph_found);
                is_picture = true;
                break;
            }
            case SourceKind::CaptureDevice:
                out.decision = guess_video_format(path, out.frame_width, out.frame_height, std::nullopt);
                break;
            case SourceKind::ScreenCapture:
                out.decision = guess_video_format("", out.frame_width, out.frame_height, std::nullopt);
                break;
            case SourceKind::AudioOnly:
            case SourceKind::SplatScene:
            case SourceKind::Volume:
                out.decision = StereoDecision{.layout = StereoLayout(LayoutKind::TwoD), .confidence = LayoutCertainty::Explicit};
                break;
        }
    }
    if (!is_picture || media.side.carried_format || remembered)
        NUVRA_LOG_INFO(kLogTarget, "format: {} fov={}", detection::layout_name(out.decision.layout), out.decision.fov);
    if (remembered && !media.side.carried_format)
        NUVRA_LOG_INFO(kLogTarget, "format: as read before for the content this source continues");
    if (out.decision.layout.kind == LayoutKind::PreComposited3D && !anaglyph_found && !inputs.session_choice)
        out.notice_key = pre_composited_key(out.decision.layout.composited);
    out.projection = stated_projection(media.side, hint);
    out.choice = apply_stereo_format_choice(out.decision, out.projection, inputs);
    out.eye_gap = frame_packing_gap(out.frame_width, out.frame_height, out.choice.mode);
    return out;
}

}  // namespace nuvra::app::render_loop::load_file
