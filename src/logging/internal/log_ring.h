// LogRing: the most recent log lines kept in memory for failure reports and diagnostics.
// A call site that keeps logging is folded so that it cannot push everything else out.
// Not thread-safe: the owner guards it with one lock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "logging/logging.h"

namespace nuvra::log::internal {

class LogRing {
public:
    static constexpr std::size_t kCapacity = 250;
    static constexpr std::size_t kFoldThreshold = 31;  // lines of one site before folding starts
    static constexpr std::size_t kKeptOldest = 7;      // a folding site's oldest lines stay

    void push_log_line(const CallSite* site, std::string text);
    std::vector<std::string> texts() const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        bool is_summary = false;
        std::uint64_t omitted = 0;  // lines folded into this summary
        std::string text;
        const CallSite* site = nullptr;
    };
    void fold_one_line(const CallSite* site);

    std::deque<Entry> entries_;  // oldest first
};

}  // namespace nuvra::log::internal
