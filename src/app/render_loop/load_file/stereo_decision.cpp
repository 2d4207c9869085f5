#include "app/render_loop/load_file/stereo_decision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/core.h>

#include "detection/anaglyph_verify.h"
#include "detection/name_tags.h"
#include "detection/rgbd_pixel_verify.h"
#include "ffmpeg_util/decoded_frame.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using detection::LayoutCertainty;
using detection::LayoutKind;
using detection::StereoLayout;

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";
constexpr const char* kFormatTarget = "nuvra::detection::format";
constexpr std::uint32_t kShortSideGate = 400;
constexpr double kSbsAspect = 1.5;
constexpr double kTbAspect = 0.67;

std::uint8_t layout_code(StereoLayout layout) {
    if (layout.kind == LayoutKind::PreComposited3D) return static_cast<std::uint8_t>(layout.composited);
    switch (layout.kind) {
        case LayoutKind::TwoD: return 4;
        case LayoutKind::SbsHalf: return 5;
        case LayoutKind::SbsFull: return 6;
        case LayoutKind::TbHalf: return 7;
        case LayoutKind::TbFull: return 8;
        case LayoutKind::RowInterleaved: return 9;
        case LayoutKind::Rgbd: return 10;
        case LayoutKind::PreComposited3D: break;
    }
    return 4;
}

StereoLayout layout_of_code(std::uint8_t code) {
    if (code <= 3) return StereoLayout::precomposited(static_cast<detection::PreCompositedKind>(code));
    static constexpr std::array<LayoutKind, 7> kinds{LayoutKind::TwoD,   LayoutKind::SbsHalf, LayoutKind::SbsFull,
                                                      LayoutKind::TbHalf, LayoutKind::TbFull,  LayoutKind::RowInterleaved,
                                                      LayoutKind::Rgbd};
    return code <= 10 ? StereoLayout(kinds[code - 4]) : StereoLayout(LayoutKind::TwoD);
}

bool has_name_hint(std::string_view path) {
    const auto name = detection::meaningful_path_name(path);
    return name && detection::name_layout_hints(*name).has_value();
}

detection::NameHint name_hint_of(std::string_view path) {
    const auto name = detection::meaningful_path_name(path);
    return name ? detection::name_layout_hints(*name) : detection::NameHint{};
}

StereoDecision decision_of(const detection::FormatHint& hint) {
    return StereoDecision{.fov = hint.sphere_degrees, .layout = hint.layout, .confidence = hint.certainty};
}

detection::PixelSource luma_of(const ffmpeg_util::DecodedFrame& frame) {
    const auto& plane = frame.planes[0];
    return detection::PixelSource::luma_plane(frame.bit_depth > 8 ? detection::SampleDepth::Bits10 : detection::SampleDepth::Bits8,
                                              plane.stride_bytes, frame.width, frame.height,
                                              std::span<const std::uint8_t>(plane.buffer.data(), plane.buffer.size()));
}

detection::StereoPixelVerdict verify(const detection::PixelSource& source, PixelCheckPlan plan) {
    const bool sbs = plan == PixelCheckPlan::SideBySide || plan == PixelCheckPlan::Both;
    const bool tb = plan == PixelCheckPlan::TopBottom || plan == PixelCheckPlan::Both;
    return detection::verify_stereo_pixels(source, sbs, tb);
}

std::string aspect_text(double aspect) { return fmt::format("{:.3f}", aspect); }

// The aspect rules of a picture without a container statement.
StereoDecision picture_aspect_rules(const detection::NameHint& name, std::uint32_t width, std::uint32_t height) {
    const double aspect = height == 0 ? 0.0 : static_cast<double>(width) / height;
    const std::string a = aspect_text(aspect);
    auto decided = [&](LayoutKind kind, LayoutCertainty confidence) {
        return StereoDecision{.layout = StereoLayout(kind), .confidence = confidence};
    };
    if (name) {
        const StereoDecision decision = decision_of(name->hint);
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> {}/{} via name tag", width, height, a,
                       detection::layout_name(decision.layout), confidence_name(decision.confidence));
        return decision;
    }
    if (height == 0) {
        NUVRA_LOG_WARN(kFormatTarget, "image detect: {}x{} zero height -> TwoD/Unknown fallback", width, height);
        return decided(LayoutKind::TwoD, LayoutCertainty::Unknown);
    }
    static constexpr std::array<double, 11> photo{1.0, 4.0 / 5, 5.0 / 4, 3.0 / 4, 4.0 / 3, 2.0 / 3, 3.0 / 2, 9.0 / 16, 16.0 / 9, 6.0 / 7, 7.0 / 6};
    if (std::ranges::any_of(photo, [&](double k) { return std::abs(aspect - k) / k < 0.01; })) {
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> TwoD/Ambiguous via standard photo aspect match", width,
                       height, a);
        return decided(LayoutKind::TwoD, LayoutCertainty::Ambiguous);
    }
    if (std::min(width, height) < kShortSideGate) {
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> TwoD/Unknown (short side < {}, inversion gate)", width,
                       height, a, kShortSideGate);
        return decided(LayoutKind::TwoD, LayoutCertainty::Unknown);
    }
    if (aspect > kSbsAspect) {
        if (width % 2 != 0) {
            NUVRA_LOG_INFO(kFormatTarget,
                           "image detect: {}x{} aspect={} -> TwoD/Unknown (SBS aspect but odd width cannot split into two eyes)",
                           width, height, a);
            return decided(LayoutKind::TwoD, LayoutCertainty::Unknown);
        }
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> SbsFull/Explicit via SBS inversion (aspect > {})", width,
                       height, a, kSbsAspect);
        return decided(LayoutKind::SbsFull, LayoutCertainty::Explicit);
    }
    if (aspect < kTbAspect) {
        if (height % 2 != 0) {
            NUVRA_LOG_INFO(kFormatTarget,
                           "image detect: {}x{} aspect={} -> TwoD/Unknown (TB aspect but odd height cannot split into two eyes)",
                           width, height, a);
            return decided(LayoutKind::TwoD, LayoutCertainty::Unknown);
        }
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> TbFull/Explicit via TB inversion (aspect < {})", width,
                       height, a, kTbAspect);
        return decided(LayoutKind::TbFull, LayoutCertainty::Explicit);
    }
    NUVRA_LOG_INFO(kFormatTarget,
                   "image detect: {}x{} aspect={} -> TwoD/Unknown (no signature, between SBS ({}) and TB ({}) thresholds)", width,
                   height, a, kSbsAspect, kTbAspect);
    return decided(LayoutKind::TwoD, LayoutCertainty::Unknown);
}

// The pre-guess handed to the container decision for a picture.
std::optional<detection::FormatHint> picture_pre_guess(std::uint32_t width, std::uint32_t height) {
    if (height == 0 || std::min(width, height) < kShortSideGate) return std::nullopt;
    const double aspect = static_cast<double>(width) / height;
    auto near = [&](double k) { return std::abs(aspect - k) < 0.05 * k; };
    for (const double k : {32.0 / 9, 16.0 / 5, 3.0, 8.0 / 3, 14.0 / 3})
        if (near(k)) return detection::FormatHint{.layout = StereoLayout(LayoutKind::SbsFull), .certainty = LayoutCertainty::Explicit};
    if (near(8.0 / 9)) return detection::FormatHint{.layout = StereoLayout(LayoutKind::TbFull), .certainty = LayoutCertainty::Explicit};
    return std::nullopt;
}

std::string_view anaglyph_family_name(detection::AnaglyphFamily family) {
    switch (family) {
        case detection::AnaglyphFamily::RedCyan: return "RedCyan";
        case detection::AnaglyphFamily::GreenMagenta: return "GreenMagenta";
        case detection::AnaglyphFamily::BlueYellow: return "BlueYellow";
    }
    return "RedCyan";
}

std::string_view projection_code_name(std::uint8_t projection) {
    return detection::projection_name(static_cast<detection::Projection>(projection > 15 ? 0 : projection));
}

}  // namespace

std::uint64_t StereoDecision::pack() const {
    return std::uint64_t{fov} | std::uint64_t{layout_code(layout)} << 32 | std::uint64_t{static_cast<std::uint8_t>(confidence)} << 40 |
           std::uint64_t{extra[0]} << 48 | std::uint64_t{extra[1]} << 56;
}

StereoDecision StereoDecision::unpack(std::uint64_t word) {
    const auto confidence = static_cast<std::uint8_t>(word >> 40);
    return StereoDecision{.fov = static_cast<std::uint32_t>(word),
                          .layout = layout_of_code(static_cast<std::uint8_t>(word >> 32)),
                          .confidence = confidence <= 2 ? static_cast<LayoutCertainty>(confidence) : LayoutCertainty::Unknown,
                          .extra = {static_cast<std::uint8_t>(word >> 48), static_cast<std::uint8_t>(word >> 56)}};
}

std::string_view confidence_name(LayoutCertainty confidence) {
    switch (confidence) {
        case LayoutCertainty::Explicit: return "Explicit";
        case LayoutCertainty::Ambiguous: return "Ambiguous";
        case LayoutCertainty::Unknown: return "Unknown";
    }
    return "Unknown";
}

PixelCheckPlan plan_pixel_check(StereoLayout layout, std::string_view path, bool has_container_hint, std::uint32_t width,
                                std::uint32_t height) {
    if (has_container_hint || has_name_hint(path) || width == 0 || height == 0) return PixelCheckPlan::None;
    const bool even_w = width % 2 == 0, even_h = height % 2 == 0;
    switch (layout.kind) {
        case LayoutKind::TwoD:
            if (even_w) return even_h ? PixelCheckPlan::Both : PixelCheckPlan::SideBySide;
            return even_h ? PixelCheckPlan::TopBottom : PixelCheckPlan::None;
        case LayoutKind::SbsHalf:
        case LayoutKind::SbsFull: return even_w ? PixelCheckPlan::SideBySide : PixelCheckPlan::None;
        case LayoutKind::TbHalf:
        case LayoutKind::TbFull: return even_h ? PixelCheckPlan::TopBottom : PixelCheckPlan::None;
        default: return PixelCheckPlan::None;
    }
}

std::optional<StereoDecision> detect_rgbd_pixels(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    if (!detection::detect_colour_plus_depth(rgba, width, height)) return std::nullopt;
    return StereoDecision{.layout = StereoLayout(LayoutKind::Rgbd), .confidence = LayoutCertainty::Explicit};
}

StereoDecision stream_layout_choice(const StereoDecision& decision, const detection::StereoPixelVerdict& verdict,
                                    std::uint32_t display_width, std::uint32_t display_height) {
    using Kind = detection::StereoPixelVerdict::Kind;
    const LayoutKind kind = decision.layout.kind;
    if (kind == LayoutKind::PreComposited3D || kind == LayoutKind::RowInterleaved || kind == LayoutKind::Rgbd ||
        verdict.kind == Kind::Inconclusive)
        return decision;
    const bool sbs = verdict.kind == Kind::ConfirmedSbs, tb = verdict.kind == Kind::ConfirmedTb;
    if (decision.layout.is_side_by_side())
        return sbs ? decision : StereoDecision{.layout = StereoLayout(LayoutKind::TwoD), .confidence = LayoutCertainty::Unknown};
    if (decision.layout.is_top_bottom())
        return tb ? decision : StereoDecision{.layout = StereoLayout(LayoutKind::TwoD), .confidence = LayoutCertainty::Unknown};
    if (!sbs && !tb) return decision;
    StereoDecision confirmed = decision;
    confirmed.layout = StereoLayout(sbs ? LayoutKind::SbsFull : LayoutKind::TbFull);
    confirmed.confidence = LayoutCertainty::Explicit;
    const std::uint32_t eye_w = sbs ? display_width / 2 : display_width;
    const std::uint32_t eye_h = sbs ? display_height : display_height / 2;
    if (eye_w >= 3840 && eye_h > 0 && std::abs(static_cast<double>(eye_w) / eye_h - 2.0) <= 0.005) confirmed.fov = 360;
    return confirmed;
}

std::array<std::uint32_t, 2> display_size_for_aspect(std::uint32_t num, std::uint32_t den, std::uint32_t width,
                                                     std::uint32_t height) {
    if (width == 0 || height == 0 || num == den || num == 0 || den == 0) return {width, height};
    auto stretched = [](std::uint64_t side, std::uint64_t mul, std::uint64_t div) {
        const std::uint64_t value = (side * mul + div - 1) / div;
        return value > 4'294'967'294ull ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
    };
    if (den >= num) return {width, stretched(height, den, num)};
    return {stretched(width, num, den), height};
}

StereoDecision guess_video_format(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  const std::optional<detection::ContainerHint>& container) {
    const detection::FrameSize size{width, height};
    const detection::FormatHint hint = detection::decide_stereo_format(container.value_or(detection::ContainerHint{}),
                                                                       name_hint_of(path), detection::format_aspect_guess(size),
                                                                       size, true);
    return decision_of(hint);
}

VideoDecision decide_video_stereo(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sample_aspect_num, std::uint32_t sample_aspect_den,
                                  const std::optional<detection::ContainerHint>& container,
                                  const ffmpeg_util::DecodedFrame* first_frame) {
    VideoDecision result{.decision = guess_video_format(path, width, height, container)};
    result.plan = plan_pixel_check(result.decision.layout, path, container.has_value(), width, height);
    if (result.plan == PixelCheckPlan::None) return result;
    // A frame only in GPU memory has nothing to read here; the re-check reads later ones.
    if (first_frame == nullptr || !first_frame->has_planes()) {
        result.inconclusive = true;
        return result;
    }
    const detection::StereoPixelVerdict verdict = verify(luma_of(*first_frame), result.plan);
    if (verdict.kind == detection::StereoPixelVerdict::Kind::Inconclusive) {
        result.inconclusive = true;
        return result;
    }
    const auto display = display_size_for_aspect(sample_aspect_num, sample_aspect_den, width, height);
    result.decision = stream_layout_choice(result.decision, verdict, display[0], display[1]);
    return result;
}

StereoDecision detect_picture_layout(std::string_view path, const std::optional<detection::ContainerHint>& container,
                                     std::uint32_t aspect_width, std::uint32_t aspect_height, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba, bool* anaglyph_found) {
    if (anaglyph_found) *anaglyph_found = false;
    const detection::NameHint name = name_hint_of(path);
    StereoDecision decision;
    if (container) {
        const detection::FrameSize size{aspect_width, aspect_height};
        decision = decision_of(detection::decide_stereo_format(*container, name, picture_pre_guess(aspect_width, aspect_height), size, false));
        const double aspect = aspect_height == 0 ? 0.0 : static_cast<double>(aspect_width) / aspect_height;
        NUVRA_LOG_INFO(kFormatTarget, "image detect: {}x{} aspect={} -> {}/{} via container hint", aspect_width, aspect_height,
                       aspect_text(aspect), detection::layout_name(decision.layout), confidence_name(decision.confidence));
    } else {
        decision = picture_aspect_rules(name, aspect_width, aspect_height);
    }
    if (rgba.empty()) return decision;
    const bool unhinted = !container && !name;
    if (unhinted) {
        if (auto rgbd = detect_rgbd_pixels(width, height, rgba)) return *rgbd;
    }
    const PixelCheckPlan plan = plan_pixel_check(decision.layout, path, container.has_value(), width, height);
    const auto picture = detection::PixelSource::rgba8(width, height, rgba);
    if (plan != PixelCheckPlan::None) decision = stream_layout_choice(decision, verify(picture, plan), width, height);
    if (unhinted && decision.layout.kind == LayoutKind::TwoD && decision.fov == 0) {
        const detection::AnaglyphVerdict verdict = detection::verify_anaglyph_pixels(picture);
        if (verdict.kind == detection::AnaglyphVerdict::Kind::Confirmed) {
            NUVRA_LOG_INFO(kLogTarget, "anaglyph detected from pixels: {} glasses, {} of {} tiles displaced",
                           anaglyph_family_name(verdict.family), verdict.moved_tiles, verdict.textured_tiles);
            decision.layout = StereoLayout::precomposited(detection::PreCompositedKind::Anaglyph);
            decision.confidence = LayoutCertainty::Explicit;
            decision.extra[1] = 0;
            if (anaglyph_found) *anaglyph_found = true;
        }
    }
    return decision;
}

// ---- Format choice ------------------------------------------------------------------------------

std::string_view input_mode_name(ViewMode mode) {
    static constexpr std::array<std::string_view, 8> names{"TwoD", "DepthDriven", "SbsHalf", "SbsFull",
                                                            "TbHalf", "TbFull", "RowInterleaved", "Rgbd"};
    return names[static_cast<std::size_t>(mode) & 7];
}

FormatChoice apply_stereo_format_choice(const StereoDecision& decision, std::uint8_t projection, const FormatChoiceInputs& in) {
    const bool conversion = in.convert_to_3d || in.use_source_depth;
    const bool flat_exception = in.two_d_default_flat && !in.use_source_depth;
    FormatChoice out{.remembered_sbs = in.remembered_sbs, .remembered_tb = in.remembered_tb, .extra = decision.extra[0]};
    const ViewMode default_mode = static_cast<std::uint8_t>(in.default_mode) > 7 ? ViewMode::DepthDriven : in.default_mode;
    const std::uint8_t default_projection = in.default_projection > 15 ? 0 : in.default_projection;
    const std::uint8_t taken_projection = projection != kProjectionNotStated ? projection : default_projection;

    auto session = [&](std::uint32_t value) {
        const auto mode = static_cast<ViewMode>(std::min<std::uint32_t>((value >> 8) & 0xFF, 7));
        const auto proj = static_cast<std::uint8_t>(value & 0xFF);
        NUVRA_LOG_INFO(kLogTarget, "format: applying session override (idx={} fov={})", static_cast<int>(mode),
                       projection_code_name(proj));
        out.mode = mode;
        out.projection = proj;
        out.remembered_sbs = static_cast<ViewMode>(std::min<std::uint32_t>((value >> 16) & 0xFF, 7));
        out.remembered_tb = static_cast<ViewMode>(std::min<std::uint32_t>((value >> 24) & 0xFF, 7));
        out.automatic = false;
        return out;
    };

    const bool saved_default = decision.confidence != LayoutCertainty::Explicit && !in.views_side_by_side &&
                               !(default_mode == ViewMode::DepthDriven && taken_projection == 0);
    if (saved_default) {
        NUVRA_LOG_INFO(kLogTarget, "format: applying saved default (format={} fov={}) - detection was {}",
                       input_mode_name(default_mode), projection_code_name(taken_projection), confidence_name(decision.confidence));
        if (in.session_choice) return session(*in.session_choice);
        const bool counts_as_set = default_mode != ViewMode::TwoD || taken_projection != 0 || flat_exception;
        out.mode = counts_as_set ? default_mode : (conversion ? ViewMode::DepthDriven : ViewMode::TwoD);
        out.automatic = !counts_as_set && !conversion;
        out.projection = taken_projection;
    } else {
        if (in.session_choice) return session(*in.session_choice);
        const bool two_views = in.decoder_stereo_kind != 0;
        bool exception_applied = false;
        switch (decision.layout.kind) {
            case LayoutKind::SbsHalf: out.mode = two_views ? ViewMode::SbsFull : ViewMode::SbsHalf; break;
            case LayoutKind::SbsFull: out.mode = ViewMode::SbsFull; break;
            case LayoutKind::TbHalf: out.mode = two_views ? ViewMode::SbsFull : ViewMode::TbHalf; break;
            case LayoutKind::TbFull: out.mode = two_views ? ViewMode::SbsFull : ViewMode::TbFull; break;
            case LayoutKind::RowInterleaved: out.mode = two_views ? ViewMode::SbsFull : ViewMode::RowInterleaved; break;
            case LayoutKind::Rgbd: out.mode = two_views ? ViewMode::SbsFull : ViewMode::Rgbd; break;
            case LayoutKind::PreComposited3D: out.mode = ViewMode::TwoD; break;
            case LayoutKind::TwoD:
                exception_applied = flat_exception;
                out.mode = !exception_applied && conversion ? ViewMode::DepthDriven : ViewMode::TwoD;
                break;
        }
        if (in.views_side_by_side) out.mode = ViewMode::SbsFull;
        out.automatic = decision.layout.kind == LayoutKind::TwoD && !in.views_side_by_side && !conversion && !exception_applied;
        if (projection != kProjectionNotStated) {
            out.projection = projection;
        } else {
            switch (decision.fov) {
                case 180: out.projection = 1; break;
                case 190: out.projection = 2; break;
                case 220: out.projection = 3; break;
                case 360: out.projection = 4; break;
                default: out.projection = 0; break;
            }
        }
    }
    if (out.mode == ViewMode::SbsHalf || out.mode == ViewMode::SbsFull) out.remembered_sbs = out.mode;
    if (out.mode == ViewMode::TbHalf || out.mode == ViewMode::TbFull) out.remembered_tb = out.mode;
    return out;
}

std::optional<std::int32_t> frame_packing_gap(std::uint32_t width, std::uint32_t height, ViewMode mode) {
    if (mode != ViewMode::TbHalf && mode != ViewMode::TbFull) return std::nullopt;
    std::int32_t lines = 0;
    if (width == 1280 && height == 1470) lines = 30;
    else if (width == 1920 && height == 2205) lines = 45;
    else return std::nullopt;
    NUVRA_LOG_INFO(kLogTarget, "frame packing: {}x{} carries a {}-line active space between the eyes; trimming it", width, height,
                   lines);
    return std::clamp(lines, -64, 64);
}

}  // namespace nuvra::app::render_loop::load_file
