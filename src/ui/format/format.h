// How the UI shows numbers: play times, percentages, signed offsets with units, factors, dates
// and a few labels built from a value and a translated text. Sliders and value boxes take the
// formatters as `ValueFormatter`s and call them whenever they draw. Pure functions apart from
// the translations (i18n) and the user's date format (ICU, the system locale); any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nuvra::ui {

// A shared, stateless callable from a slider or box value to its text.
using ValueFormatter = std::function<std::string(float)>;
// A formatter that forwards every call to `inner` unchanged.
ValueFormatter fmt_forward(ValueFormatter inner);

// M:SS under an hour, H:MM:SS from an hour on or in the long form; "0:00" ("0:00:00") for values
// that are not finite or below zero.
std::string format_clock(float seconds, bool is_long);
// "M:SS.mmm", from an hour on "H:MM:SS.mmm"; the time (100-ns units, negative as 0) is carried up
// to the next whole millisecond. Without `use_value` the zero time in the shape the value would
// have; without `present` (and with `use_value`) the empty text.
std::string format_time_label(bool present, std::int64_t time, bool use_value);

// One decimal, trailing zeros and a trailing point dropped: 2.0 "2", 2.5 "2.5", 0.04 "0".
std::string trim_decimal(double value);
// A convergence (clamped to -0.2..0.2) as a percent: two decimals below 1 %, else one ("1.5%").
std::string format_convergence_percent(float convergence);

// The translated "Off" for values of 0 or less, else the value as a whole percent ("50 %").
std::string format_value_or_off(float value);
ValueFormatter format_value_or_off_entry();

// The value rounded half away from zero to `decimals` places, with a "+" before positive values
// and no sign on a rounded zero ("0.00", "+0.01", "-1.50"). `decimals` is at most 65,535.
std::string format_signed_decimals(std::uint32_t decimals, float value);

// The sliders' formatters; the comment gives each one's text for 0.125.
std::string fmt_signed_percent_tenths(float value);  // +12.5%
std::string fmt_percent_int(float value);            // 13%
std::string fmt_signed_ms(float value);              // 0 ms
std::string fmt_percent_float(float value);          // 12%
std::string fmt_signed_percent(float value);         // +13%
std::string fmt_pow2_factor(float value);            // 1.09
std::string fmt_two_decimals(float value);           // 0.12
std::string fmt_signed_px(float value);              // 0 px
std::string fmt_metres(float value);                 // 0.1 m
std::string fmt_signed_metres(float value);          // +0.1 m
std::string fmt_degrees(float value);                // 0°
std::string fmt_factor_x(float value);               // 0.12x
std::string fmt_per_mille(float value);              // 0‰
std::string fmt_factor_times(float value);           // 0.12×
std::string fmt_percent_two_decimals(float value);   // 0.12 %
std::string fmt_percent_spaced(float value);         // 0 %
std::string fmt_integer(float value);                // 0
std::string fmt_seconds(float value);                // 0.12 s

// "Reading the subtitles: N %" with N from 0 to 99 while the progress is known (state 1), else
// the text for an unknown progress.
std::string subtitle_reading_text(std::uint8_t state, float progress);

struct ClockTime {
    std::uint8_t hour = 0, minute = 0;
};
// The date in the user's short date format, with the time without seconds after a space when
// given; none when the date or time is not a valid one or cannot be formatted.
std::optional<std::string> date_time_text(std::uint16_t year, std::uint8_t month, std::uint8_t day,
                                          std::optional<ClockTime> time);

}  // namespace nuvra::ui
