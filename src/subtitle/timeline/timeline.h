// Interval helper of the subtitle timeline. Pure function; any thread.
#pragma once

#include <utility>
#include <vector>

#include "core/media_time.h"

namespace nuvra::subtitle::timeline {

using Span = std::pair<MediaTime, MediaTime>;  // (start, end)

// The spans that overlap no range (touching is no overlap), in their input order.
std::vector<Span> spans_outside_ranges(const std::vector<Span>& spans, const std::vector<Span>& ranges);

}  // namespace nuvra::subtitle::timeline
