// The settings file's text: strict parsing with the store's limits, and the written layout.
#pragma once

#include <string>
#include <string_view>

#include "settings/internal/json.h"

namespace nuvra::settings::internal {

// Deepest nesting of arrays and objects that a settings text may hold, the outermost included.
inline constexpr int kMaxJsonNesting = 127;

// One JSON value (RFC 8259) with nothing but white space after it, at most kMaxJsonNesting
// arrays and objects deep, without numbers beyond the double range. A key given twice keeps its
// later value. The reason names the line and column of the problem.
Conversion<Json> parse_settings_text(std::string_view text);

// Two-space indentation, keys sorted by their bytes, doubles in their shortest round-trip form
// ("6.0" for a whole one), UTF-8 as it is, no final line break. Fails on text that is not UTF-8.
Conversion<std::string> render_settings_text(const Json& value);

}  // namespace nuvra::settings::internal
