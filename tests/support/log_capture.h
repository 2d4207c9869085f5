// The log lines a test caused: lines written after the capture was made, read from the logger's
// ring. Marker lines, unique per capture, separate them from earlier ones; three of them push
// earlier lines out of the logger's repeat history, so that a line logged again is written in full.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.h"

namespace nuvra::test {

class LogCapture {
public:
    LogCapture() {
        static int captures = 0;
        log::init_logging();
        ++captures;
        for (int i = 1; i <= 3; ++i) {
            marker_ = "log capture " + std::to_string(captures) + "." + std::to_string(i);
            NUVRA_LOG_WARN("nuvra::test", "{}", marker_);
        }
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> all = log::read_log_ring();
        auto mark = std::find_if(all.rbegin(), all.rend(),
                                 [&](const std::string& line) { return line.ends_with(": " + marker_); });
        if (mark == all.rend()) return all;
        return {mark.base(), all.end()};
    }

    // Lines that contain `text`.
    std::vector<std::string> matching(std::string_view text) const {
        std::vector<std::string> found;
        for (auto& line : lines()) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool has(std::string_view text) const { return !matching(text).empty(); }

private:
    std::string marker_;
};

}  // namespace nuvra::test
