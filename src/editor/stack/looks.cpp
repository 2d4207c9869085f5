#include "editor/stack/looks.h"

#include <algorithm>
#include <cmath>

namespace nuvra::editor::stack {
namespace {

// v limited to [lo, hi]; a NaN passes through unchanged.
float limit(float v, float lo, float hi) { return std::isnan(v) ? v : std::min(std::max(v, lo), hi); }

float mix(float a, float b, float t) { return t * b + (1 - t) * a; }

template <std::size_t N>
void mix_all(std::array<float, N>& out, const std::array<float, N>& a, const std::array<float, N>& b, float t, float lo,
             float hi) {
    for (std::size_t i = 0; i < N; ++i) out[i] = limit(mix(a[i], b[i], t), lo, hi);
}

// Hues are fractions of a turn; without saturation on one side the other's hue is taken.
float mix_hue(float a_hue, float a_sat, float b_hue, float b_sat, float t) {
    if (!(a_sat > 0)) return b_hue;
    if (!(b_sat > 0)) return a_hue;
    float d = std::fmod(b_hue - a_hue + 0.5f, 1.0f);
    if (d < 0) d += 1;
    d -= 0.5f;
    float hue = std::fmod(a_hue + t * d, 1.0f);
    if (hue < 0) hue += 1;
    return hue;
}

EditOp blend(const EditOp& base, const EditOp& look, float t) {
    return std::visit(
        [&](const auto& a) -> EditOp {
            using P = std::decay_t<decltype(a)>;
            const P& b = std::get<P>(look);
            P r{};
            if constexpr (std::is_same_v<P, LightParams>) {
                r.exposure = limit(mix(a.exposure, b.exposure, t), -3, 3);
                for (auto m : {&P::contrast, &P::highlights, &P::shadows, &P::whites, &P::blacks})
                    r.*m = limit(mix(a.*m, b.*m, t), -1, 1);
            } else if constexpr (std::is_same_v<P, ColorParams>) {
                for (auto m : {&P::temperature, &P::tint, &P::vibrance, &P::saturation}) r.*m = limit(mix(a.*m, b.*m, t), -1, 1);
            } else if constexpr (std::is_same_v<P, CurveParams>) {
                for (auto m : {&P::shadows, &P::darks, &P::lights, &P::highlights}) r.*m = limit(mix(a.*m, b.*m, t), -1, 1);
            } else if constexpr (std::is_same_v<P, HslParams>) {
                for (auto m : {&P::hue, &P::sat, &P::lum}) mix_all(r.*m, a.*m, b.*m, t, -1, 1);
            } else if constexpr (std::is_same_v<P, GradeParams>) {
                mix_all(r.sat, a.sat, b.sat, t, 0, 1);
                mix_all(r.lum, a.lum, b.lum, t, -1, 1);
                // A hue without saturation has no effect; it reads as 0 so that a zone blended to
                // no saturation is neutral.
                for (std::size_t i = 0; i < 4; ++i)
                    r.hue[i] = r.sat[i] == 0 ? 0 : mix_hue(a.hue[i], a.sat[i], b.hue[i], b.sat[i], t);
            } else if constexpr (std::is_same_v<P, DetailsParams>) {
                r.sharpen = limit(mix(a.sharpen, b.sharpen, t), 0, 1);
                for (auto m : {&P::texture, &P::clarity, &P::dehaze}) r.*m = limit(mix(a.*m, b.*m, t), -1, 1);
                for (auto m : {&P::nr_luma, &P::nr_chroma}) r.*m = limit(mix(a.*m, b.*m, t), 0, 1);
            } else if constexpr (std::is_same_v<P, VignetteParams>) {
                for (auto m : {&P::intensity, &P::size, &P::feather}) r.*m = limit(mix(a.*m, b.*m, t), 0, 1);
            } else if constexpr (std::is_same_v<P, GrainParams>) {
                for (auto m : {&P::amount, &P::size}) r.*m = limit(mix(a.*m, b.*m, t), 0, 1);
            }
            return r;
        },
        base);
}

const EditOp* last_of_kind(std::span<const EditOp> ops, OpKind kind) {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
        if (op_kind(*it) == kind) return &*it;
    return nullptr;
}

EditOp neutral_op(OpKind kind) {
    switch (kind) {
        case OpKind::Light: return LightParams{};
        case OpKind::Color: return ColorParams{};
        case OpKind::Curve: return CurveParams{};
        case OpKind::Hsl: return HslParams{};
        case OpKind::Grade: return GradeParams{};
        case OpKind::Details: return DetailsParams{};
        case OpKind::Vignette: return VignetteParams{};
        default: return GrainParams{};
    }
}

// The built-in looks' ops; values not named are 0 (grain and vignette sizes included).
std::vector<EditOp> build_look(std::size_t index) {
    using L = LightParams;
    using C = ColorParams;
    using K = CurveParams;
    using D = DetailsParams;
    using V = VignetteParams;
    using G = GrainParams;
    auto grade = [](std::array<float, 4> hue, std::array<float, 4> sat) { return GradeParams{.hue = hue, .sat = sat, .lum = {}}; };
    switch (index) {
        case 0: return {L{.contrast = 0.1f}, C{.vibrance = 0.25f}, K{.darks = -0.04f, .lights = 0.04f}, D{.clarity = 0.12f}};
        case 1:
            return {L{.contrast = 0.2f, .highlights = -0.15f, .shadows = 0.15f}, C{.vibrance = 0.45f, .saturation = 0.1f},
                    D{.clarity = 0.2f}};
        case 2:
            return {L{.exposure = 0.5f, .contrast = -0.15f, .shadows = 0.35f, .whites = 0.15f},
                    C{.vibrance = 0.05f, .saturation = -0.1f}};
        case 3:
            return {L{.exposure = -0.3f, .contrast = 0.25f, .highlights = -0.3f},
                    C{.temperature = -0.05f, .saturation = -0.25f}, grade({0.62f, 0, 0, 0}, {0.15f, 0, 0, 0}),
                    D{.clarity = 0.2f}, V{.intensity = 0.2f, .size = 0.4f, .feather = 0.6f}};
        case 4:
            return {L{.contrast = -0.15f}, C{.saturation = -0.12f}, K{.shadows = 0.3f, .highlights = -0.1f},
                    grade({0.66f, 0, 0, 0}, {0.12f, 0, 0, 0})};
        case 5:
            return {L{.highlights = -0.2f, .shadows = 0.1f}, C{.temperature = 0.22f, .vibrance = 0.15f},
                    grade({0, 0, 0.17f, 0}, {0, 0, 0.25f, 0})};
        case 6:
            return {L{.contrast = -0.05f}, C{.temperature = -0.2f, .vibrance = 0.1f}, K{.shadows = 0.12f},
                    grade({0.72f, 0, 0, 0}, {0.18f, 0, 0, 0})};
        case 7: {
            HslParams hsl;
            hsl.hue[5] = -0.4f;  // blue
            hsl.sat[1] = 0.15f;  // orange
            hsl.sat[4] = 0.1f;   // aqua
            return {L{.contrast = 0.15f}, C{.saturation = -0.05f}, hsl, grade({0.54f, 0, 0.16f, 0}, {0.4f, 0, 0.35f, 0})};
        }
        case 8:
            return {L{.contrast = -0.1f}, C{.temperature = 0.05f, .saturation = -0.15f},
                    K{.shadows = 0.35f, .highlights = -0.15f}, grade({0, 0.2f, 0, 0}, {0, 0.1f, 0, 0}),
                    G{.amount = 0.25f, .size = 0.5f}};
        case 9:
            return {C{.temperature = 0.15f, .saturation = -0.2f}, K{.shadows = 0.3f, .highlights = -0.2f},
                    grade({0.48f, 0, 0.22f, 0}, {0.15f, 0, 0.25f, 0}), V{.intensity = 0.18f, .size = 0.45f, .feather = 0.6f},
                    G{.amount = 0.3f, .size = 0.55f}};
        case 10:
            return {L{.contrast = 0.3f, .whites = 0.1f, .blacks = -0.1f}, C{.saturation = -1.0f},
                    K{.darks = -0.08f, .lights = 0.08f}, D{.clarity = 0.3f}};
        default:
            return {L{.contrast = -0.1f}, C{.saturation = -1.0f}, K{.shadows = 0.2f}, G{.amount = 0.2f, .size = 0.4f}};
    }
}

}  // namespace

const std::array<BuiltinLook, kBuiltinLookCount> kBuiltinLooks = {{
    {"natural", "editor.looks.builtin.natural"},       {"vivid", "editor.looks.builtin.vivid"},
    {"highKey", "editor.looks.builtin.highKey"},       {"moody", "editor.looks.builtin.moody"},
    {"softMatte", "editor.looks.builtin.softMatte"},   {"warmGlow", "editor.looks.builtin.warmGlow"},
    {"coolMorning", "editor.looks.builtin.coolMorning"}, {"tealOrange", "editor.looks.builtin.tealOrange"},
    {"fadedFilm", "editor.looks.builtin.fadedFilm"},   {"vintage", "editor.looks.builtin.vintage"},
    {"crispBw", "editor.looks.builtin.crispBw"},       {"softBw", "editor.looks.builtin.softBw"},
}};

bool is_look_kind(OpKind kind) { return std::find(kLookKinds.begin(), kLookKinds.end(), kind) != kLookKinds.end(); }

std::optional<std::vector<EditOp>> builtin_look_ops(std::size_t index) {
    if (index >= kBuiltinLookCount) return std::nullopt;
    return build_look(index);
}

std::optional<std::size_t> builtin_look_index(std::string_view id) {
    for (std::size_t i = 0; i < kBuiltinLookCount; ++i)
        if (kBuiltinLooks[i].id == id) return i;
    return std::nullopt;
}

std::vector<EditOp> stack_look_ops(std::span<const EditEntry> stack) {
    std::vector<EditOp> ops;
    for (const EditEntry& entry : stack)
        if (entry.enabled && is_look_kind(op_kind(entry.op))) ops.push_back(entry.op);
    return ops;
}

std::vector<EditOp> blend_look_ops(std::span<const EditOp> base, std::span<const EditOp> look, float amount) {
    const float t = std::min(std::max(amount, 0.0f), 2.0f);
    std::vector<EditOp> out;
    for (OpKind kind : kLookKinds) {
        const EditOp* a = last_of_kind(base, kind);
        const EditOp* b = last_of_kind(look, kind);
        if (!a && !b) continue;
        const EditOp neutral = neutral_op(kind);
        EditOp blended = blend(a ? *a : neutral, b ? *b : neutral, t);
        if (!op_is_neutral(blended)) out.push_back(std::move(blended));
    }
    return out;
}

void replace_look_ops(EditStack& stack, std::span<const EditOp> ops) {
    std::erase_if(stack, [](const EditEntry& entry) { return is_look_kind(op_kind(entry.op)); });
    for (const EditOp& op : ops) stack.push_back(EditEntry{.op = op, .enabled = true});
}

}  // namespace nuvra::editor::stack
