// The view state: the setters that change how the picture is read and packed, and the small
// uniform blocks that mirror them for the shaders. Every setter returns at once on an unchanged
// value; a change rewrites exactly the words that depend on it.
#include <algorithm>
#include <cmath>

#include "logging/logging.h"
#include "video/geometry.h"
#include "video/pipeline/internal/stages.h"

namespace nuvra::video::pipeline::internal {
namespace {

// Byte offsets in the output variants' uniform (OutputVariantUniform).
constexpr std::uint64_t kShiftPair = 0;
constexpr std::uint64_t kFraming = 8;
constexpr std::uint64_t kLateRotation = 28;
constexpr std::uint64_t kViewOffsetScale = 160;
constexpr std::uint64_t kSubmodes = 168;
constexpr std::uint64_t kVariantWords = 176;
constexpr std::uint64_t kAnaglyphRule = 272;

// The frame-packing format stacks two 1,080-line eyes with 45 lines between them.
constexpr float kFramePackingEye = 0.4897959232330322f;  // 24/49 as the nearest f32
constexpr float kFramePackingGap = 1.0f / 49.0f;

constexpr std::size_t kSbs = 0, kTb = 1, kAnaglyph = 2, kInterleaved = 3, kMono = 4;



std::array<std::uint32_t, 4> rotation_words(const State& s) {
    // The early rotation turns the picture before depth is estimated, for the views that make
    // their eyes from depth; other views turn at the output (the late rotation), never both.
    const bool early = s.view.view_mode == ViewMode::DepthDriven || s.view.view_mode == ViewMode::Rgbd;
    const std::uint32_t turns = early && s.view.projection == 0 ? s.view.rotation_turns : 0u;
    return {turns, 0u, s.view.input_flag ? 1u : 0u, 0u};
}

void write_to_variants(State& s, std::uint64_t offset, std::span<const std::byte> bytes) {
    for (auto& v : s.passes.variants) write(s, v.uniform, offset, bytes);
}

// The matrices of an anaglyph preset, rows of output red, green and blue by input red, green,
// blue; the optimised red-cyan preset has none (the shader computes it by its own rule).
struct AnaglyphMatrices {
    float left[3][3];
    float right[3][3];
};
AnaglyphMatrices anaglyph_matrices(settings::AnaglyphPreset preset) {
    using P = settings::AnaglyphPreset;
    constexpr float kY[3] = {0.2126f, 0.7152f, 0.0722f};
    switch (preset) {
        case P::RedCyanTrue: return {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        case P::RedCyanGray: return {{{kY[0], kY[1], kY[2]}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {kY[0], kY[1], kY[2]}, {kY[0], kY[1], kY[2]}}};
        case P::RedCyanHalf: return {{{kY[0], kY[1], kY[2]}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        case P::RedCyanDubois:
            return {{{0.4561f, 0.500484f, 0.176381f}, {-0.0400822f, -0.0378246f, -0.0157589f}, {-0.0152161f, -0.0205971f, -0.00546856f}},
                    {{-0.0434706f, -0.0879388f, -0.00155529f}, {0.378476f, 0.73364f, -0.0184503f}, {-0.0721527f, -0.112961f, 1.2264f}}};
        case P::GreenMagentaTrue: return {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        case P::GreenMagentaGray: return {{{0, 0, 0}, {kY[0], kY[1], kY[2]}, {0, 0, 0}}, {{kY[0], kY[1], kY[2]}, {0, 0, 0}, {kY[0], kY[1], kY[2]}}};
        case P::GreenMagentaHalf: return {{{0, 0, 0}, {kY[0], kY[1], kY[2]}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        case P::GreenMagentaDubois:
            return {{{-0.062f, -0.158f, -0.039f}, {0.284f, 0.668f, 0.143f}, {-0.015f, -0.027f, 0.021f}},
                    {{0.529f, 0.705f, 0.024f}, {-0.016f, -0.015f, 0.065f}, {0.009f, 0.075f, 0.937f}}};
        case P::AmberBlueTrue: return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        case P::AmberBlueGray: return {{{kY[0], kY[1], kY[2]}, {kY[0], kY[1], kY[2]}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {kY[0], kY[1], kY[2]}}};
        case P::AmberBlueHalf: return {{{kY[0], kY[1], kY[2]}, {kY[0], kY[1], kY[2]}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        case P::AmberBlueDubois:
            return {{{1.062f, -0.205f, 0.299f}, {-0.026f, 0.908f, 0.068f}, {-0.038f, -0.173f, 0.022f}},
                    {{-0.016f, -0.123f, -0.017f}, {0.006f, 0.062f, 0.017f}, {-0.094f, -0.185f, 0.991f}}};
        case P::RedGreen: return {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
        case P::RedBlue: return {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        case P::RedCyanOptimized: break;
    }
    return {};
}

// After a change of the output size or packing: a remade subtitle layer needs packing groups
// that sample it. These setters report GPU failures through the caller's error scopes only.
void rebind_remade_subtitles(State& s) {
    const auto remade = ensure_subtitle_texture(s);
    if (remade && *remade) (void)build_packing_bind_groups(s);
}

}  // namespace

// The per-eye picture size as it is meant to be seen: the layout's eye, the shown crop, the
// sample aspect; exchanged for an odd number of quarter turns.
PixelSize unedited_display_eye_size(const State& s) {
    PixelSize p = s.input.source_size;
    switch (s.view.view_mode) {
        case ViewMode::SbsFull: case ViewMode::Rgbd: p.width /= 2; break;
        case ViewMode::TbFull: p.height /= 2; break;
        default: break;
    }
    if (!settings::is_packed(s.view.view_mode)) {
        p.width = static_cast<std::uint32_t>(std::lround(p.width * std::clamp(s.view.source_crop[2], 0.0f, 1.0f)));
        p.height = static_cast<std::uint32_t>(std::lround(p.height * std::clamp(s.view.source_crop[3], 0.0f, 1.0f)));
        if (s.view.mono_eye != 2 && (s.view.view_mode == ViewMode::TwoD || s.view.view_mode == ViewMode::DepthDriven))
            p.width /= 2;
    }
    const DisplaySize shown =
        display_size_for_aspect(s.view.sample_aspect.num, s.view.sample_aspect.den, std::max(p.width, 1u), std::max(p.height, 1u));
    p = {shown.width, shown.height};
    if (s.view.rotation_turns % 2 == 1) std::swap(p.width, p.height);
    return p;
}

PixelSize display_eye_size(const State& s) { return edited_size(s, unedited_display_eye_size(s)); }

bool is_mono_packing(const Packing& p) { return p.only_eye.has_value(); }

bool shows_single_picture(const State& s) {
    if (s.editing.active) return false;  // the edited picture is in the eyes
    if (!is_mono_packing(s.view.packing) || s.depth.settings.forced_stereo) return false;
    return s.view.view_mode == ViewMode::TwoD || s.view.view_mode == ViewMode::DepthDriven ||
           s.view.view_mode == ViewMode::Rgbd;
}

PixelSize eye_size_for(ViewMode mode, PixelSize render) {
    auto halve = [](std::uint32_t v) { return v < 3 ? 1u : v / 2; };
    switch (mode) {
        case ViewMode::SbsHalf: case ViewMode::SbsFull: return {halve(render.width), render.height};
        case ViewMode::TbHalf: case ViewMode::TbFull: case ViewMode::RowInterleaved: return {render.width, halve(render.height)};
        default: return render;
    }
}

PixelSize output_eye_size(const Packing& packing, PixelSize output) {
    PixelSize eye = output;
    switch (packing.eye_share) {
        case Packing::EyeShare::Whole: break;
        case Packing::EyeShare::HalfWidth: eye.width = std::max(output.width / 2, 1u); break;
        case Packing::EyeShare::HalfHeight: eye.height = output.height / 2; break;
        case Packing::EyeShare::FramePacked:
            eye.height = static_cast<std::uint32_t>(std::lround(static_cast<double>(output.height) * kFramePackingEye));
            break;
    }
    return eye;
}

std::array<float, 4> view_framing(const State& s) {
    const float k0 = s.view.view_offset_scale[0], k1 = s.view.view_offset_scale[1];
    PixelSize eye = output_eye_size(s.view.packing, s.view.output_size);
    eye.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(eye.width * k1)));
    const PixelSize picture = display_eye_size(s);
    float fw = 1.0f, fh = 1.0f;
    if (eye.height > 0 && picture.width > 0 && picture.height > 0) {
        const float o = static_cast<float>(eye.width) / static_cast<float>(eye.height);
        const float a = static_cast<float>(picture.width) / static_cast<float>(picture.height);
        if (a > o) fh = o / a;
        else fw = a / o;
        const float limit = s.view.max_magnification;
        const float scale = std::min(static_cast<float>(eye.width) / picture.width, static_cast<float>(eye.height) / picture.height);
        if (limit > 0 && scale > limit) {
            fw *= limit / scale;
            fh *= limit / scale;
        }
    }
    return {fw * k1, fh, k0 + k1 * (1.0f - fw) / 2.0f, (1.0f - fh) / 2.0f};
}

void write_view_framing_uniforms(State& s) {
    const std::array<float, 4> framing = view_framing(s);
    write_to_variants(s, kFraming, std::as_bytes(std::span(framing)));
    write_to_variants(s, kViewOffsetScale, std::as_bytes(std::span(s.view.view_offset_scale)));
    const bool frame_packed = s.view.packing.eye_share == Packing::EyeShare::FramePacked;
    const std::array<float, 4> gap{frame_packed ? kFramePackingGap : 0.0f, 0, 0, 0};
    write(s, s.passes.variants[kTb].uniform, kVariantWords, std::as_bytes(std::span(gap)));
}

void write_late_rotation(State& s) {
    const bool early = s.view.view_mode == ViewMode::DepthDriven || s.view.view_mode == ViewMode::Rgbd;
    const std::uint32_t turns = early || s.view.projection != 0 ? 0u : s.view.rotation_turns;
    write_to_variants(s, kLateRotation, std::as_bytes(std::span(&turns, 1)));
}

void write_input_rotation(State& s) {
    s.colour.rotation_words = rotation_words(s);
    write(s, s.colour.rotation, 0, std::as_bytes(std::span(s.colour.rotation_words)));
    s.depth.carried_dirty = true;
}

void write_source_crop(State& s) {
    std::array<float, 4> crop{1, 1, 0, 0};  // scale x, scale y, offset x, offset y
    const auto& c = s.view.source_crop;
    if (!(s.view.view_mode >= ViewMode::SbsHalf && s.view.view_mode <= ViewMode::TbFull)) crop = {c[2], c[3], c[0], c[1]};
    if (s.view.mono_eye != 2 && (s.view.view_mode == ViewMode::TwoD || s.view.view_mode == ViewMode::DepthDriven)) {
        crop[0] *= 0.5f;
        crop[2] = crop[2] * 0.5f + (s.view.mono_eye == 1 ? 0.5f : 0.0f);
    }
    if (s.view.view_mode == ViewMode::Rgbd) {
        crop[0] *= 0.5f;
        crop[2] *= 0.5f;
    }
    s.colour.crop_words = crop;
    write(s, s.colour.crop, 0, std::as_bytes(std::span(crop)));
    s.depth.carried_dirty = true;
}

void write_stereo_split(State& s) {
    s.stereo.view_mode = s.view.view_mode;
    s.stereo.eye_offsets = s.depth.settings.eye_offsets;
    s.stereo.input_height = s.input.source_size.height;
    s.stereo.view_rect = {s.view.source_crop[0], s.view.source_crop[1], s.view.source_crop[2], s.view.source_crop[3]};
    // Where each eye lies in the packed picture; row-interleaved eyes take every other row, so
    // the offset lands on the centre of the eye's first row (and its own offset in rows).
    auto eye_rect = [](ViewMode mode, std::uint32_t eye, std::int32_t first, std::int32_t second, std::uint32_t rows) {
        const float e = static_cast<float>(eye);
        const std::int32_t shift = eye == 0 ? first : second;
        const float row = 1.0f / static_cast<float>(std::max(rows, 1u));
        switch (mode) {
            case ViewMode::SbsHalf: case ViewMode::SbsFull: return EyeSourceRect{0.5f, 1.0f, 0.5f * e, shift * row};
            case ViewMode::TbHalf: case ViewMode::TbFull: return EyeSourceRect{1.0f, 0.5f, 0.0f, 0.5f * e + shift * row};
            case ViewMode::RowInterleaved: return EyeSourceRect{1.0f, 1.0f, 0.0f, (e - 0.5f + shift) * row};
            default: return EyeSourceRect{};
        }
    };
    write_stereo_split_uniforms(s.stereo, eye_rect, s.queue);
}

void write_stereo_shift(State& s) {
    float shift = s.view.projection != 0 ? 0.0f : s.depth.settings.stereo_shift;
    if (s.view.eye_flags.swap_eyes) shift = -shift;
    write_stereo_shift_uniforms(s.stereo, {shift, std::abs(shift) / 2.0f}, s.queue);
}

void write_sharpen_uniform(State& s) {
    const std::array<float, 4> words{s.depth.settings.sharpen, s.colour.headroom, static_cast<float>(s.targets.eye_size.width),
                                     static_cast<float>(s.targets.eye_size.height)};
    write(s, s.passes.sharpen_uniform, 0, std::as_bytes(std::span(words)));
}

void write_output_options(State& s) {
    const std::array<std::uint32_t, 4> interleave{static_cast<std::uint32_t>(s.view.interleave), 0, 0, 0};
    write(s, s.passes.variants[kInterleaved].uniform, kVariantWords, std::as_bytes(std::span(interleave)));
    const AnaglyphMatrices m = anaglyph_matrices(s.view.anaglyph);
    std::array<float, 24> columns{};  // left then right: three columns of four each
    for (int side = 0; side < 2; ++side)
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) columns[12 * side + 4 * col + row] = side == 0 ? m.left[row][col] : m.right[row][col];
    write(s, s.passes.variants[kAnaglyph].uniform, kVariantWords, std::as_bytes(std::span(columns)));
    const std::uint32_t rule = s.view.anaglyph == settings::AnaglyphPreset::RedCyanOptimized ? 1u : 0u;
    write_value(s, s.passes.variants[kAnaglyph].uniform, kAnaglyphRule, rule);
}

void set_view_mode(State& s, ViewMode mode) {
    if (mode == s.view.view_mode) return;
    s.view.view_mode = mode;
    if (is_depth_driven(mode)) enter_depth_fallback(s, 2);
    s.depth.carried_dirty = true;
    prepare_eye_textures(s);
    write_view_framing_uniforms(s);
    write_sharpen_uniform(s);
    ++s.view.uniform_generation;
    write_input_rotation(s);
    write_late_rotation(s);
    write_stereo_split(s);
    ++s.view.uniform_generation;
    write_source_crop(s);
}

void set_output_mode(State& s, OutputMode mode) {
    if (mode == s.view.output_mode) return;
    s.view.output_mode = mode;
    s.view.packing = packing_of(mode);
    const bool right = s.view.packing.only_eye == Packing::Eye::Right;
    const std::array<std::uint32_t, 4> right_eye{right ? 1u : 0u, 0, 0, 0};
    write(s, s.passes.variants[kMono].uniform, kVariantWords, std::as_bytes(std::span(right_eye)));
    rebind_remade_subtitles(s);
    write_view_framing_uniforms(s);
}

void set_eye_flags(State& s, const EyeFlags& flags) {
    if (flags.swap_eyes != s.view.eye_flags.swap_eyes) {
        s.view.eye_flags.swap_eyes = flags.swap_eyes;
        (void)build_packing_bind_groups(s);
    }
    s.view.eye_flags.flag_c = flags.flag_c;
    write_stereo_shift(s);
    if (flags.submode_a != s.view.eye_flags.submode_a || flags.submode_b != s.view.eye_flags.submode_b) {
        s.view.eye_flags.submode_a = flags.submode_a;
        s.view.eye_flags.submode_b = flags.submode_b;
        const std::uint32_t word = (flags.submode_a + 4u * flags.submode_b) & 0xFFu;
        write_to_variants(s, kSubmodes, std::as_bytes(std::span(&word, 1)));
    }
    s.view.eye_flags.swap_requested = flags.swap_requested;
}

void resize_output(State& s, PixelSize output) {
    if (output.width == 0 || output.height == 0) return;
    if (output == s.view.output_size) return;
    s.view.output_size = output;
    rebind_remade_subtitles(s);
    write_view_framing_uniforms(s);
    write_sharpen_uniform(s);
    if (!s.view.explicit_eye_aspect) {
        const PixelSize eye = output_eye_size(s.view.packing, output);
        s.view.eye_aspect = static_cast<float>(eye.width) / static_cast<float>(std::max(eye.height, 1u)) * s.view.view_offset_scale[1];
    }
}

}  // namespace nuvra::video::pipeline::internal
