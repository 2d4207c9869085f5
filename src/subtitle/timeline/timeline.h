// Interval helper of the subtitle timeline. Pure function; any thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace nuvra::subtitle::timeline {

using Span = std::pair<std::int64_t, std::int64_t>;  // (start, end) in 100-ns ticks

// The spans that overlap no range (touching is no overlap), in their input order.
std::vector<Span> spans_outside_ranges(const std::vector<Span>& spans, const std::vector<Span>& ranges);

}  // namespace nuvra::subtitle::timeline
