// The editor inspector's value texts: one formatter per way a slider shows its value, and the
// label keys of the inspector's named values. "Signed" prints an explicit sign on a non-zero
// value and none on zero; "sign always" prints one on zero too; "shortest" is the shortest
// decimal form that reads back as the same 32-bit float. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::editor::local {

std::string fmt_signed_2dp(float v);            // "+0.25", "0.00"
std::string fmt_percent(float v);               // "50 %"
std::string fmt_ev(float v);                    // "+0.0 EV"
std::string fmt_signed_percent(float v);        // "+50 %", "+0 %"
std::string fmt_signed_percent_2dp(float v);    // "+12.35 %"
std::string fmt_signed_hundredths(float v);     // "+25", "0"
std::string fmt_percent_1dp_tight(float v);     // "12.5%"
std::string fmt_percent_1dp(float v);           // "12.5 %"
std::string fmt_byte_level(float v);            // "0" to "255"
std::string fmt_signed_level(float v);          // "+0", "-128"
std::string fmt_signed_degrees_2dp(float v);    // "+1.25°"
std::string fmt_signed_percent_1dp(float v);    // "+12.5 %"
std::string fmt_turn_degrees(float v);          // "90°"
// With `is_scale`: signed, 2 decimals; otherwise the percentage, shortest, then " %".
std::string fmt_scale_or_percent(float v, bool is_scale);
std::string fmt_signed_degrees_1dp(float v);    // "+1.5°"
std::string fmt_millimetres(float v);           // "35 mm"
std::string fmt_value_unit(float v, std::string_view unit);

inline constexpr std::size_t kEditorParamLabelCount = 29;
// The UI text key of inspector value `index` (0..28): convergence, the four depth-balance
// corners, the five alignment values, the four window values, ghosting, the six light values,
// the four colour values and the four curve zones; none past the table.
std::optional<std::string_view> editor_param_label(std::size_t index);

}  // namespace nuvra::editor::local
