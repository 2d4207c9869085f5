#include "video/pipeline/edit_chain/params/develop_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "color/white_balance.h"
#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

using editor::stack::EditParams;
using editor::stack::LocalAdjustment;
namespace ml = editor::mask_list;

// Writes three rows of four (the fourth 0) of scale x the white-balance matrix at `at`.
void put_matrix_rows(std::span<float> out, double scale, double temperature, double tint) {
    const color::Mat3 m = color::white_balance_matrix(temperature, tint);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(4 * r + c)] = static_cast<float>(scale * m[r][c]);
        out[static_cast<std::size_t>(4 * r + 3)] = 0;
    }
}

bool any_nonzero(std::span<const float> values) {
    return std::any_of(values.begin(), values.end(), [](float v) { return v != 0; });
}

// The fourteen values of an item that apply inside its mask (amount not counted).
std::array<float, 14> item_values(const LocalAdjustment& a) {
    return {a.temperature, a.tint, a.exposure, a.contrast, a.highlights, a.shadows, a.whites,
            a.blacks,      a.texture, a.clarity, a.dehaze, a.hue, a.saturation, a.sharpness};
}

// Items that take a slot, in order: those with parts that do something, and the selected one.
std::vector<std::size_t> kept_items(const EditParams& p, std::optional<std::size_t> selected) {
    std::vector<std::size_t> kept;
    const std::size_t count = std::min<std::size_t>(p.local_count, kLocalSlots);
    for (std::size_t i = 0; i < count && kept.size() < kLocalSlots; ++i) {
        const LocalAdjustment& a = p.local[i];
        if (a.mask.count == 0) continue;
        const bool is_selected = selected && *selected == i;
        if (!is_selected && (!(a.amount > 0) || !any_nonzero(item_values(a)))) continue;
        kept.push_back(i);
    }
    return kept;
}

struct PartPlacement {
    EyeTransform transform;
    float aspect = 1;
    bool left = true;
    const DisparityGrid* disparity = nullptr;
};

Point2 place_point(const PartPlacement& at, Point2 p) {
    Point2 q = unwarp_point(at.transform, p);
    if (!at.left && at.disparity) q[0] += disparity_at(*at.disparity, q);
    return q;
}

void put_part(std::span<float> rec, const ml::MaskPart& part, const PartPlacement& at, std::span<const BrushSlot> slots) {
    std::fill(rec.begin(), rec.end(), 0.0f);
    rec[0] = static_cast<float>(static_cast<int>(part.kind()) + 1);
    rec[1] = static_cast<float>(static_cast<int>(part.combine));
    rec[2] = part.invert ? 1.0f : 0.0f;
    std::visit(
        [&](const auto& shape) {
            using S = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<S, ml::RadialShape>) {
                const Point2 c = place_point(at, shape.center);
                const std::array<float, 4> j = mask_point_transform(at.transform, shape.center);
                const float angle = shape.angle + std::atan2(j[2], at.aspect * j[0]);
                const float s = std::hypot(at.aspect * j[1], j[3]);
                rec[4] = c[0], rec[5] = c[1];
                rec[6] = std::max(shape.rx * s, 1e-4f), rec[7] = std::max(shape.ry * s, 1e-4f);
                rec[8] = std::cos(angle), rec[9] = std::sin(angle);
                rec[10] = std::clamp(shape.feather, 0.0f, 1.0f);
            } else if constexpr (std::is_same_v<S, ml::LinearShape>) {
                const Point2 from = place_point(at, shape.from), to = place_point(at, shape.to);
                rec[4] = from[0], rec[5] = from[1], rec[6] = to[0], rec[7] = to[1];
            } else if constexpr (std::is_same_v<S, ml::LuminanceShape>) {
                rec[4] = shape.lo, rec[5] = shape.hi, rec[6] = std::max(shape.smooth, 0.001f);
            } else if constexpr (std::is_same_v<S, ml::ColorShape>) {
                constexpr std::size_t kSampleAt[4] = {4, 8, 12, 16};
                for (std::size_t k = 0; k < shape.sample_count && k < ml::kMostColorSamples; ++k)
                    for (std::size_t c = 0; c < 3; ++c) rec[kSampleAt[k] + c] = shape.samples[k].lab[c];
                rec[7] = static_cast<float>(shape.sample_count);
                rec[11] = std::clamp(shape.range, 0.0f, 1.0f);
            } else if constexpr (std::is_same_v<S, ml::DepthRangeShape>) {
                rec[4] = shape.far, rec[5] = shape.near, rec[6] = std::max(shape.smooth, 0.001f);
            } else {
                rec[4] = -1;
                for (std::size_t k = 0; k < slots.size() && k < kLocalSlots; ++k)
                    if (slots[k].present && slots[k].brush_id == shape.id) {
                        rec[4] = static_cast<float>(k);
                        break;
                    }
            }
        },
        part.shape);
}

void put_slot(std::span<float> slot, const LocalAdjustment& a, const PartPlacement& at, std::span<const BrushSlot> slots) {
    for (std::size_t i = 0; i < a.mask.count && i < ml::kMostMaskParts; ++i)
        put_part(slot.subspan(i * kPartRecordFloats, kPartRecordFloats), a.mask.parts[i], at, slots);
    const float k = std::max(a.amount, 0.0f);
    std::span<float> v = slot.subspan(120, 24);
    put_matrix_rows(v, std::exp2(static_cast<double>(a.exposure) * k), a.temperature * k, a.tint * k);
    const float tone[] = {a.shadows, a.highlights, a.contrast, a.whites, a.blacks, a.clarity, a.texture, a.dehaze,
                          a.saturation, a.hue, a.sharpness};
    for (std::size_t i = 0; i < std::size(tone); ++i) v[12 + i] = tone[i] * k;
    v[23] = 1.0f;
}

// The stereo window of this eye: left and right edge widths.
std::array<float, 2> window_edges(const editor::stack::WindowParams& w, bool left) {
    const float half = w.window_float / 2;
    const float l = left ? w.left + half : w.left - half, r = left ? w.right - half : w.right + half;
    return {std::clamp(l, 0.0f, 0.49f), std::clamp(r, 0.0f, 0.49f)};
}

void put_relight(std::span<float> f, const EditParams& p, bool has_depth) {
    const auto& r = p.relight;
    const bool on = has_depth && (r.brightness_near != 0 || r.brightness_far != 0 || r.warmth_near != 0 || r.warmth_far != 0);
    std::span<float> out = f.subspan(432 / 4, (544 - 432) / 4);
    std::fill(out.begin(), out.end(), 0.0f);
    if (on) {
        const float d = std::clamp(r.depth, 0.0f, 1.0f);
        out[0] = std::clamp(r.brightness_near, -2.0f, 2.0f);
        out[1] = std::clamp(r.brightness_far, -2.0f, 2.0f);
        out[2] = 0.75f - d, out[3] = 1.25f - d;
        put_matrix_rows(out.subspan(4, 12), 1.0, std::clamp(r.warmth_near, -1.0f, 1.0f), 0.0);
        put_matrix_rows(out.subspan(16, 12), 1.0, std::clamp(r.warmth_far, -1.0f, 1.0f), 0.0);
    } else {
        put_matrix_rows(out.subspan(4, 12), 1.0, 0.0, 0.0);
        put_matrix_rows(out.subspan(16, 12), 1.0, 0.0, 0.0);
    }
}

void put_context(std::span<float> f, const DevelopContext& c) {
    f[320 / 4] = std::max(c.white_level, 100.0f);
    const float h0 = std::max(c.headroom[0], 1.0f), h1 = std::max(c.headroom[1], 1.0f);
    f[324 / 4] = h0 * 100, f[328 / 4] = h0, f[332 / 4] = h1;
    if (c.output) {
        f[312 / 4] = c.output->kind != 0 ? 1.0f : 0.0f;
        f[336 / 4] = 1, f[340 / 4] = c.output->first, f[344 / 4] = c.output->mode, f[348 / 4] = c.output->second;
    }
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) f[(352 + 16 * col) / 4 + row] = static_cast<float>(c.colour_matrix[row][col]);
}

}  // namespace

DevelopParams build_develop_params(const EditParams& p, const DevelopInputs& in) {
    DevelopParams out;
    std::span<float> f(out.words);
    const float aspect = std::max(in.aspect, 1e-4f);
    put_matrix_rows(f.subspan(0, 12), std::exp2(static_cast<double>(p.light.exposure)), p.color.temperature, p.color.tint);
    const float header_a[] = {p.light.shadows, p.light.highlights, p.light.contrast, p.light.whites, p.light.blacks,
                              p.details.clarity, p.details.texture, p.details.dehaze, p.details.sharpen, 0.25f,
                              in.pass_through[0], in.pass_through[1], p.color.vibrance, p.color.saturation, aspect};
    std::copy(std::begin(header_a), std::end(header_a), f.begin() + 12);
    const bool hsl_on = any_nonzero(p.hsl.hue) || any_nonzero(p.hsl.sat) || any_nonzero(p.hsl.lum);
    f[108 / 4] = hsl_on ? 1.0f : 0.0f;
    std::copy(p.hsl.hue.begin(), p.hsl.hue.end(), f.begin() + 112 / 4);
    std::copy(p.hsl.sat.begin(), p.hsl.sat.end(), f.begin() + 144 / 4);
    std::copy(p.hsl.lum.begin(), p.hsl.lum.end(), f.begin() + 176 / 4);
    std::copy(p.grade.hue.begin(), p.grade.hue.end(), f.begin() + 208 / 4);
    std::copy(p.grade.sat.begin(), p.grade.sat.end(), f.begin() + 224 / 4);
    std::copy(p.grade.lum.begin(), p.grade.lum.end(), f.begin() + 240 / 4);
    f[256 / 4] = p.vignette.intensity, f[260 / 4] = p.vignette.size, f[264 / 4] = p.vignette.feather;
    f[272 / 4] = p.grain.amount, f[276 / 4] = p.grain.size;
    const auto edges = window_edges(p.stereo_window, in.left);
    f[288 / 4] = edges[0], f[292 / 4] = edges[1];
    f[296 / 4] = std::clamp(p.stereo_window.feather, 0.0f, 0.25f);
    put_context(f, in.context);
    f[400 / 4] = in.has_depth ? 1.0f : 0.0f;
    f[416 / 4] = 1, f[420 / 4] = 1;
    put_relight(f, p, in.has_depth);

    // Masks are drawn on the lead picture and carried to the other one by disparity.
    const PartPlacement placement{eye_view_transform(p, true, aspect), aspect, in.left, in.disparity};
    const std::vector<std::size_t> kept = kept_items(p, in.selected);
    bool item_tone = false, item_colour = false;
    for (std::size_t s = 0; s < kept.size(); ++s) {
        const LocalAdjustment& a = p.local[kept[s]];
        put_slot(f.subspan((kDevelopHeaderBytes + kLocalSlotBytes * s) / 4, kLocalSlotBytes / 4), a, placement, in.brush_slots);
        if (in.selected && *in.selected == kept[s]) f[316 / 4] = static_cast<float>(s + 1);
        const std::array<float, 14> v = item_values(a);
        item_colour = item_colour || a.hue != 0 || a.saturation != 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (i != 11 && i != 12 && v[i] != 0) item_tone = true;  // hue and saturation are colour
    }
    const auto& l = p.light;
    const auto& d = p.details;
    const bool relight_on = f[440 / 4] != 0 || f[444 / 4] != 0;
    const bool tone = l.exposure != 0 || l.contrast != 0 || l.highlights != 0 || l.shadows != 0 || l.whites != 0 ||
                      l.blacks != 0 || p.color.temperature != 0 || p.color.tint != 0 || d.sharpen != 0 || d.texture != 0 ||
                      d.clarity != 0 || d.dehaze != 0 || relight_on || item_tone;
    const auto& c = p.curve;
    const bool colour = p.color.vibrance != 0 || p.color.saturation != 0 || c.shadows != 0 || c.darks != 0 || c.lights != 0 ||
                        c.highlights != 0 || hsl_on || any_nonzero(p.grade.hue) || any_nonzero(p.grade.sat) ||
                        any_nonzero(p.grade.lum) || item_colour;
    f[304 / 4] = tone ? 1.0f : 0.0f;
    f[308 / 4] = colour ? 1.0f : 0.0f;
    return out;
}

bool needs_develop_tools(const DevelopParams& b) {
    const float selected = b.at(develop_at::kSelected) + 0.5f;
    // Truncated towards zero, saturating; NaN counts as 0.
    const double slot = std::isnan(selected) ? 0.0 : std::trunc(static_cast<double>(selected));
    return b.at(develop_at::kSlotUsed + kDevelopHeaderBytes) > 0.5f || b.at(develop_at::kDehaze) != 0 ||
           b.at(develop_at::kToneFlag) > 0.5f || b.at(develop_at::kColourFlag) > 0.5f || b.at(develop_at::kVignette) > 0 ||
           b.at(develop_at::kGrain) > 0 || b.at(develop_at::kDepthTintAmount) > 0 ||
           b.at(develop_at::kRelightWindow + 4) > b.at(develop_at::kRelightWindow) || (slot >= 1 && slot <= 8) ||
           b.at(develop_at::kDepthTintMix) > 0;
}

std::size_t active_local_count(const DevelopParams& b) {
    std::size_t n = 0;
    while (n < kLocalSlots && b.at(kDevelopHeaderBytes + kLocalSlotBytes * n + develop_at::kSlotUsed) > 0.5f) ++n;
    return n;
}

}  // namespace nuvra::video::pipeline::edit_chain
