#include "logging/internal/log_ring.h"

#include <algorithm>

#include <fmt/core.h>

namespace nuvra::log::internal {
namespace {

// Keeps the timestamp, level and target of the folded line: everything up to its first ": ".
std::string summary_text(const std::string& replaced_line, std::uint64_t omitted) {
    const std::size_t colon = replaced_line.find(": ");
    const std::string prefix = colon == std::string::npos ? "" : replaced_line.substr(0, colon + 2);
    return fmt::format("{}[{} more {} from this call site omitted]", prefix, omitted,
                       omitted == 1 ? "line" : "lines");
}

}  // namespace

void LogRing::fold_one_line(const CallSite* site) {
    auto of_site = [site](const Entry& e) { return e.site == site; };
    auto summary = std::find_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.is_summary && of_site(e); });
    if (summary != entries_.end()) {
        auto next = std::find_if(summary + 1, entries_.end(),
                                 [&](const Entry& e) { return !e.is_summary && of_site(e); });
        if (next == entries_.end()) return;
        const std::uint64_t omitted = summary->omitted + 1;
        next->text = summary_text(next->text, omitted);
        next->is_summary = true;
        next->omitted = omitted;
        entries_.erase(summary);
        return;
    }
    std::size_t seen = 0;
    for (auto& entry : entries_) {
        if (!of_site(entry)) continue;
        if (++seen == kKeptOldest + 1) {
            entry.text = summary_text(entry.text, 1);
            entry.is_summary = true;
            entry.omitted = 1;
            return;
        }
    }
}

void LogRing::push_log_line(const CallSite* site, std::string text) {
    const auto lines_of_site = std::count_if(entries_.begin(), entries_.end(), [site](const Entry& e) {
        return !e.is_summary && e.site == site;
    });
    if (static_cast<std::size_t>(lines_of_site) >= kFoldThreshold) fold_one_line(site);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back({false, 0, std::move(text), site});
}

std::vector<std::string> LogRing::texts() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.text);
    return out;
}

}  // namespace nuvra::log::internal
