#include "subtitle/timeline/timeline.h"

#include <algorithm>

namespace nuvra::subtitle::timeline {

std::vector<Span> spans_outside_ranges(const std::vector<Span>& spans, const std::vector<Span>& ranges) {
    if (ranges.empty()) return spans;
    std::vector<Span> sorted = ranges;
    std::sort(sorted.begin(), sorted.end());
    // running_end[k]: the greatest end among sorted ranges 0..k.
    std::vector<MediaTime> running_end(sorted.size());
    for (std::size_t k = 0; k < sorted.size(); ++k)
        running_end[k] = k == 0 ? sorted[0].second : std::max(running_end[k - 1], sorted[k].second);
    std::vector<Span> kept;
    for (const Span& span : spans) {
        const auto k = static_cast<std::size_t>(
            std::lower_bound(sorted.begin(), sorted.end(), span.second,
                             [](const Span& r, MediaTime end) { return r.first < end; }) -
            sorted.begin());
        const bool overlaps = k > 0 && running_end[k - 1] > span.first;
        if (!overlaps) kept.push_back(span);
    }
    return kept;
}

}  // namespace nuvra::subtitle::timeline
