#include "editor/local/inspector_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nuvra::editor::local {

namespace {

// −0 shows as 0.
float plain_zero(float v) { return v == 0 ? 0.0f : v; }

// An explicit sign on non-zero values only, `decimals` fixed.
std::string signed_fixed(float v, int decimals) {
    v = plain_zero(v);
    return v == 0 ? fmt::format("{:.{}f}", 0.0f, decimals) : fmt::format("{:+.{}f}", v, decimals);
}

float round_to(float v, float scale) { return std::round(v * scale) / scale; }

}  // namespace

std::string fmt_signed_2dp(float v) { return signed_fixed(round_to(v, 100), 2); }
std::string fmt_percent(float v) { return fmt::format("{} %", plain_zero(v * 100)); }
std::string fmt_ev(float v) { return fmt::format("{:+.1f} EV", plain_zero(v)); }
std::string fmt_signed_percent(float v) { return fmt::format("{:+} %", plain_zero(v * 100)); }
std::string fmt_signed_percent_2dp(float v) { return signed_fixed(std::round(v * 10000) / 100, 2) + " %"; }
std::string fmt_signed_hundredths(float v) { return signed_fixed(std::round(v * 100), 0); }
std::string fmt_percent_1dp_tight(float v) { return fmt::format("{:.1f}%", plain_zero(v * 100)); }
std::string fmt_percent_1dp(float v) { return fmt::format("{:.1f} %", plain_zero(v * 100)); }

std::string fmt_byte_level(float v) {
    const float level = std::isnan(v) ? 0.0f : std::round(std::clamp(v, 0.0f, 1.0f) * 255);
    return fmt::format("{}", static_cast<int>(level));
}

std::string fmt_signed_level(float v) {
    const float scaled = std::round(v * 255);
    std::int32_t level = 0;
    if (std::isnan(scaled)) {
        level = 0;
    } else if (scaled >= 2147483647.0f) {
        level = std::numeric_limits<std::int32_t>::max();
    } else if (scaled <= -2147483648.0f) {
        level = std::numeric_limits<std::int32_t>::min();
    } else {
        level = static_cast<std::int32_t>(scaled);
    }
    return fmt::format("{:+}", level);
}

std::string fmt_signed_degrees_2dp(float v) { return signed_fixed(round_to(v, 100), 2) + "°"; }
std::string fmt_signed_percent_1dp(float v) { return signed_fixed(std::round(v * 1000) / 10, 1) + " %"; }
std::string fmt_turn_degrees(float v) { return fmt::format("{}°", plain_zero(v * 360)); }

std::string fmt_scale_or_percent(float v, bool is_scale) {
    return is_scale ? signed_fixed(round_to(v, 100), 2) : fmt_percent(v);
}

std::string fmt_signed_degrees_1dp(float v) { return signed_fixed(round_to(v, 10), 1) + "°"; }
std::string fmt_millimetres(float v) { return fmt::format("{} mm", plain_zero(v)); }
std::string fmt_value_unit(float v, std::string_view unit) { return fmt::format("{}{}", plain_zero(v), unit); }

std::optional<std::string_view> editor_param_label(std::size_t index) {
    static constexpr std::array<std::string_view, kEditorParamLabelCount> kLabels = {
        "editor.stereo.convergence",
        "editor.stereo.balanceUpperLeft",
        "editor.stereo.balanceUpperRight",
        "editor.stereo.balanceLowerLeft",
        "editor.stereo.balanceLowerRight",
        "editor.stereo.alignVertical",
        "editor.stereo.alignRoll",
        "editor.stereo.alignScale",
        "editor.stereo.alignKeystoneHorizontal",
        "editor.stereo.alignKeystoneVertical",
        "editor.stereo.windowLeft",
        "editor.stereo.windowRight",
        "editor.stereo.windowFloat",
        "editor.stereo.windowFeather",
        "editor.stereo.leakage",
        "editor.light.exposure",
        "editor.light.contrast",
        "editor.light.highlights",
        "editor.light.shadows",
        "editor.light.whites",
        "editor.light.blacks",
        "editor.color.temperature",
        "editor.color.tint",
        "editor.color.vibrance",
        "editor.color.saturation",
        "editor.curve.shadows",
        "editor.curve.darks",
        "editor.curve.lights",
        "editor.curve.highlights",
    };
    if (index >= kLabels.size()) return std::nullopt;
    return kLabels[index];
}

}  // namespace nuvra::editor::local
