// Log lines of the detection functions under test. The pixel tests run with information events
// of nuvra::detection switched on (logging_environment.cpp), so their messages can be checked.
#pragma once

#include <string>

#include "logging/logging.h"

namespace nuvra::detection::test {

inline std::size_t log_line_count() { return log::read_log_ring().size(); }

inline std::string last_log_line() {
    const auto ring = log::read_log_ring();
    return ring.empty() ? std::string() : ring.back();
}

}  // namespace nuvra::detection::test
