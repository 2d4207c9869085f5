// Repeat suppression for one sink: a line repeated in a row is written once, then once with
// " (repeating)", then summarised with its count when another line comes or a minute passes.
// Not thread-safe: each sink guards its history with its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "logging/logging.h"

namespace nuvra::log::internal {

struct EmittedLine {
    std::string text;
    const CallSite* site = nullptr;
    bool operator==(const EmittedLine&) const = default;
};

class RepeatHistory {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kEntries = 3;
    static constexpr Clock::duration kSummaryInterval = std::chrono::seconds(60);

    // Feeds one line; returns the lines to write, in order (possibly none).
    std::vector<EmittedLine> on_line(std::string text, const CallSite* site, Clock::time_point now);

    // Summaries of every entry seen more than once since the last summary; resets the counts
    // and the summary clock.
    std::vector<EmittedLine> take_summaries(Clock::time_point now);

private:
    struct Entry {
        std::string text;
        const CallSite* site = nullptr;
        std::uint64_t count = 0;
    };
    void append_summaries(std::vector<EmittedLine>& out);

    std::deque<Entry> entries_;  // oldest first, at most kEntries
    std::optional<Clock::time_point> last_summary_;
};

// Lines are "the same" when equal after their first space, so the timestamp does not count.
bool same_line(std::string_view a, std::string_view b);

}  // namespace nuvra::log::internal
