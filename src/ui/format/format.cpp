#include "ui/format/format.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "i18n/i18n.h"

namespace nuvra::ui {
namespace {

constexpr std::uint32_t kMaxDecimals = 65'535;
constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 600'000'000;
constexpr std::int64_t kTicksPerHour = 36'000'000'000;

// Fixed N: exactly N decimals, rounded half to even on the float's exact value; "NaN" and "inf"
// as such.
std::string fixed(float value, std::uint32_t decimals, bool has_plus = false) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? (has_plus ? "+inf" : "inf") : "-inf";
    return has_plus ? fmt::format("{:+.{}f}", value, decimals) : fmt::format("{:.{}f}", value, decimals);
}

// Signed fixed N of a value already rounded to N decimals: "+" before positive values, and a
// rounded zero (negative zero too) printed without a sign.
std::string signed_fixed(float rounded, std::uint32_t decimals) {
    if (rounded == 0) return fixed(0.0f, decimals);
    return fixed(rounded, decimals, true);
}

}  // namespace

ValueFormatter fmt_forward(ValueFormatter inner) {
    return [inner = std::move(inner)](float value) { return inner(value); };
}

std::string format_clock(float seconds, bool is_long) {
    if (!std::isfinite(seconds) || seconds < 0) return is_long ? "0:00:00" : "0:00";
    const std::uint64_t s = seconds >= 18446744073709551615.0f ? std::numeric_limits<std::uint64_t>::max()
                                                                : static_cast<std::uint64_t>(seconds);
    const std::uint64_t h = s / 3600, m = (s - 3600 * h) / 60, sec = s % 60;
    if (!is_long && s < 3600) return fmt::format("{}:{:02}", m, sec);
    return fmt::format("{}:{:02}:{:02}", h, m, sec);
}

std::string format_time_label(bool is_present, std::int64_t time, bool use_value) {
    if (!use_value) return is_present && time >= kTicksPerHour ? "0:00:00.000" : "0:00.000";
    if (!is_present) return {};
    const std::int64_t start = std::max<std::int64_t>(time, 0);
    // Carried up to the next whole millisecond, saturating at the largest value.
    const std::int64_t d = start > std::numeric_limits<std::int64_t>::max() - 9'999
                               ? std::numeric_limits<std::int64_t>::max()
                               : start + 9'999;
    const std::int64_t hours = d / kTicksPerHour, minutes = d / kTicksPerMinute % 60;
    const std::int64_t seconds = d / kTicksPerSecond % 60, millis = d / kTicksPerMs % 1000;
    if (time < kTicksPerHour && d < kTicksPerHour) return fmt::format("{}:{:02}.{:03}", minutes, seconds, millis);
    return fmt::format("{}:{:02}:{:02}.{:03}", hours, minutes, seconds, millis);
}

std::string format_value_or_off(float value) {
    if (value <= 0) return i18n::tr("value.off").str();
    return fixed(value * 100, 0) + " %";
}

ValueFormatter format_value_or_off_entry() { return format_value_or_off; }

std::string format_signed_decimals(std::uint32_t decimals, float value) {
    decimals = std::min(decimals, kMaxDecimals);
    const float f = std::pow(10.0f, static_cast<float>(decimals));
    return signed_fixed(std::round(value * f) / f, decimals);
}

std::string fmt_signed_percent_tenths(float value) { return signed_fixed(std::round(value * 1000) / 10, 1) + "%"; }

std::string fmt_percent_int(float value) {
    const float rounded = std::round(value * 100);
    std::int32_t whole = 0;
    if (!std::isnan(rounded))
        whole = rounded >= 2147483647.0f    ? std::numeric_limits<std::int32_t>::max()
                : rounded <= -2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                            : static_cast<std::int32_t>(rounded);
    return fmt::format("{}%", whole);
}

std::string fmt_signed_ms(float value) { return signed_fixed(std::round(value), 0) + " ms"; }
std::string fmt_percent_float(float value) { return fixed(value * 100, 0) + "%"; }
std::string fmt_signed_percent(float value) { return signed_fixed(std::round(value * 100), 0) + "%"; }
std::string fmt_pow2_factor(float value) { return fixed(std::exp2(value), 2); }
std::string fmt_two_decimals(float value) { return fixed(value, 2); }
std::string fmt_signed_px(float value) { return signed_fixed(std::round(value), 0) + " px"; }
std::string fmt_metres(float value) { return fixed(value, 1) + " m"; }
std::string fmt_signed_metres(float value) { return signed_fixed(std::round(value * 10) / 10, 1) + " m"; }
std::string fmt_degrees(float value) { return fixed(value, 0) + "\u00b0"; }
std::string fmt_factor_x(float value) { return fixed(value, 2) + "x"; }
std::string fmt_per_mille(float value) { return fixed(value, 0) + "\u2030"; }
std::string fmt_factor_times(float value) { return fixed(value, 2) + "\u00d7"; }
std::string fmt_percent_two_decimals(float value) { return fixed(value, 2) + " %"; }
std::string fmt_percent_spaced(float value) { return fixed(value, 0) + " %"; }
std::string fmt_integer(float value) { return fixed(value, 0); }
std::string fmt_seconds(float value) { return fixed(value, 2) + " s"; }

std::string trim_decimal(double value) {
    std::string text = fmt::format("{:.1f}", value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string format_convergence_percent(float convergence) {
    const float percent = std::clamp(convergence, -0.2f, 0.2f) * 100.0f;
    return std::fabs(percent) < 1.0f ? fmt::format("{:.2f}%", percent) : fmt::format("{:.1f}%", percent);
}

std::string subtitle_reading_text(std::uint8_t state, float progress) {
    if (state != 1) return i18n::tr("subtitleLines.readingUnknown").str();
    const double percent = static_cast<double>(progress) * 100.0;
    const auto shown = std::isnan(percent) ? 0 : static_cast<int>(std::clamp(percent, 0.0, 99.0));
    const std::string value = std::to_string(shown);
    return i18n::tr_with_args("subtitleLines.reading", {{"percent", value}}).str();
}

}  // namespace nuvra::ui
