#include "launch/startup_args.h"

#include <array>

#include <fmt/core.h>

#include "core/ascii.h"

namespace nuvra::launch {

bool is_fatal_report_child(std::span<const std::string> args) {
    return !args.empty() && args.front() == kFatalReportSwitch;
}

std::optional<HeadlessSwitch> find_headless_switch(std::span<const std::string> args) {
    static constexpr std::array<HeadlessSwitch, 7> switches{{
        {"--measure", "measure"},
        {"--batch-test", "batch-test"},
        {"--batch-report", "batch-test"},
        {"--batch-manifest", "batch-test"},
        {"--batch-progress", "batch-test"},
        {"--depth-dump", "depth-dump"},
        {"--visualizer-render", "visualizer-render"},
    }};
    for (const std::string& arg : args)
        for (const HeadlessSwitch& known : switches)
            if (arg == known.name) return known;
    return std::nullopt;
}

std::string headless_switch_message(const HeadlessSwitch& found) {
    return fmt::format("{} is not available in this build; it needs a build with the {} feature",
                       found.name, found.feature);
}

bool is_open_verb_argument(std::string_view arg) {
    constexpr std::string_view verb = "embedding";
    return arg.size() == verb.size() + 1 && (arg[0] == '/' || arg[0] == '-') && ascii::iequals(arg.substr(1), verb);
}

}  // namespace nuvra::launch
