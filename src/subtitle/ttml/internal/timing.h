// TTML timing: time expressions, timing attributes, the body flattened into the node list, and
// the active interval of every node under parallel and sequential time containers. Also the
// reading of `animate` and region `set`/`animate` elements.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "subtitle/ttml/internal/model.h"
#include "subtitle/ttml/internal/styles.h"

namespace nuvra::subtitle::ttml {

// Seconds of a clock time ("hh:mm:ss[.frac][:frames[.sub]]") or offset time ("1.5s", "250ms",
// "50f", "9000t", "1h", "2m"); none when invalid.
std::optional<double> parse_time_expression(const TtmlTimingParameters& params, std::string_view text);

TtmlTiming read_timing_attributes(const std::vector<TtmlAttribute>& attributes, const TtmlTimingParameters& params);

// Appends the element's node and its kept descendants; returns the element's index.
std::size_t build_ttml_nodes(std::vector<TtmlNode>& nodes, const TtmlElement& element, std::optional<std::size_t> parent,
                             TtmlStyleSheet& sheet, const TtmlTimingParameters& params);
double resolve_node_intervals(std::vector<TtmlNode>& nodes, std::size_t index, double reference, bool sequential_parent);
void clamp_node_intervals(std::vector<TtmlNode>& nodes, std::size_t index, double parent_begin, double parent_end);

// An `animate` element's record; none when it animates no supported property.
std::optional<TtmlAnimation> parse_ttml_animation(const std::vector<TtmlAttribute>& attributes,
                                                  const TtmlTimingParameters& params);
// `dur` replaced by repeat count × simple duration when the repeat count is not exactly 1.
void apply_repeat_duration(TtmlTiming& timing, const TtmlAnimation& animation);
std::vector<RegionAnimation> read_region_animations(const TtmlElement& region, const TtmlTimingParameters& params,
                                                    double region_begin, double region_end);

}  // namespace nuvra::subtitle::ttml
