// The arguments that decide what kind of process this is, looked at before the launch request is
// read: the failure-report child, the headless switches this build refuses, and the open-verb
// server argument. Pure functions, any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::launch {

// The first argument after the program's path that makes this process the failure-report child.
inline constexpr std::string_view kFatalReportSwitch = "--nuvra-fatal-report";

// True when `args` (after the program's path) begins with exactly "--nuvra-fatal-report".
bool is_fatal_report_child(std::span<const std::string> args);

// A headless switch and the build feature that would carry it.
struct HeadlessSwitch {
    std::string_view name;     // as given on the command line, e.g. "--measure"
    std::string_view feature;  // "measure", "batch-test", "depth-dump" or "visualizer-render"
};

// The first headless switch in `args`, in any position (also after "--"); whole argument, case
// sensitive.
std::optional<HeadlessSwitch> find_headless_switch(std::span<const std::string> args);

// The log line for a refused headless switch: names it and the feature it needs.
std::string headless_switch_message(const HeadlessSwitch& found);

// True for "/embedding" or "-embedding" with ASCII letters in any case (exactly ten bytes).
bool is_open_verb_argument(std::string_view arg);

}  // namespace nuvra::launch
