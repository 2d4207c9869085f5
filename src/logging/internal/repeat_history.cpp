#include "logging/internal/repeat_history.h"

#include <fmt/core.h>

namespace nuvra::log::internal {

bool same_line(std::string_view a, std::string_view b) {
    const auto after_space = [](std::string_view s) {
        const std::size_t space = s.find(' ');
        return space == std::string_view::npos ? s : s.substr(space + 1);
    };
    return after_space(a) == after_space(b);
}

void RepeatHistory::append_summaries(std::vector<EmittedLine>& out) {
    for (auto& entry : entries_) {
        if (entry.count > 1) {
            const std::uint64_t repeats = entry.count - 1;
            out.push_back({fmt::format("{} (repeated {} {})", entry.text, repeats,
                                       repeats == 1 ? "time" : "times"),
                           entry.site});
        }
        entry.count = 0;
    }
}

std::vector<EmittedLine> RepeatHistory::on_line(std::string text, const CallSite* site,
                                                Clock::time_point now) {
    std::vector<EmittedLine> out;
    for (auto& entry : entries_) {
        if (!same_line(entry.text, text)) continue;
        if (entry.count == 0) {
            entry.text = std::move(text);
            entry.count = 1;
            out.push_back({entry.text + " (repeating)", site});
        } else {
            ++entry.count;
            if (!last_summary_ || now - *last_summary_ >= kSummaryInterval) {
                append_summaries(out);
                last_summary_ = now;
            }
        }
        return out;
    }
    last_summary_ = now;
    append_summaries(out);
    if (entries_.size() >= kEntries) entries_.pop_front();
    entries_.push_back({text, site, 0});
    out.push_back({std::move(text), site});
    return out;
}

std::vector<EmittedLine> RepeatHistory::take_summaries(Clock::time_point now) {
    std::vector<EmittedLine> out;
    append_summaries(out);
    last_summary_ = now;
    return out;
}

}  // namespace nuvra::log::internal
