// Shortening a text in the middle, for labels whose end the user needs to see (file names with
// their extension): as much of the beginning as fits, "…", then a number of trailing characters.
// Measuring is the caller's (usually `ctx_measure_text` at one font size), so this is a pure
// function of its inputs; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nuvra::ui {

// The width of a text in logical pixels, as the UI measures it at one font size.
using MeasureText = std::function<float(std::string_view)>;

// `text` shortened in the middle to fit `width`: as much of its beginning as fits, "…", then its
// last `tail` characters (Unicode scalar values), dropping characters from the front of the tail
// only when even "…" and the whole tail do not fit. Empty for a width of 0 or less; "…" alone
// when nothing else fits. A text that fits comes back unchanged.
std::string ellipsize_to_width(const MeasureText& measure, std::string_view text, float width, std::size_t tail);

}  // namespace nuvra::ui
