#include "app/render_loop/control/log_texts.h"

#include <fmt/core.h>

namespace nuvra::app::render_loop::control {

std::string time_range_text(const TimeRange& range) {
    const auto seconds = [](std::uint64_t s, std::uint32_t ns) { return static_cast<double>(s) + ns / 1e9; };
    std::string text = fmt::format("{:.3f} s - ", seconds(range.start_secs, range.start_nanos));
    if (!range.end) return text + "end";
    return text + fmt::format("{:.3f} s", seconds(range.end->first, range.end->second));
}

std::string_view keep_awake_name(KeepAwakeLevel level) {
    switch (level) {
        case KeepAwakeLevel::Off: return "Off";
        case KeepAwakeLevel::System: return "System";
        case KeepAwakeLevel::SystemAndDisplay: return "SystemAndDisplay";
    }
    return "Off";
}

}  // namespace nuvra::app::render_loop::control
