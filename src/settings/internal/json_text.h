// The settings file's text: strict parsing with the store's limits, and the written layout.
#pragma once

#include <string>
#include <string_view>

#include "settings/internal/json.h"

namespace nuvra::settings::internal {

using json::kMaxJsonNesting;

// One JSON value (RFC 8259) with nothing but white space after it, at most kMaxJsonNesting
// arrays and objects deep, without numbers beyond the double range. A key given twice keeps its
// later value. The reason names the line and column of the problem.
inline Conversion<Json> parse_settings_text(std::string_view text) { return json::parse_text(text); }

// Two-space indentation, keys sorted by their bytes, doubles in their shortest round-trip form
// ("6.0" for a whole one), UTF-8 as it is, no final line break. Fails on text that is not UTF-8.
inline Conversion<std::string> render_settings_text(const Json& value) { return json::render_pretty(value); }

}  // namespace nuvra::settings::internal
