// Texts the render loop writes to its log: a time range and the names of the keep-awake levels.
// Each text is exact. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nuvra::app::render_loop::control {

struct TimeRange {
    std::uint64_t start_secs = 0;
    std::uint32_t start_nanos = 0;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> end;  // seconds, nanoseconds
};
// "1.500 s - end", "1.500 s - 2.250 s".
std::string time_range_text(const TimeRange& range);

// How much the system is kept awake while the program runs.
enum class KeepAwakeLevel : std::uint8_t { Off, System, SystemAndDisplay };
std::string_view keep_awake_name(KeepAwakeLevel level);

}  // namespace nuvra::app::render_loop::control
