// The failure path: turns the first unrecoverable error of the process into one failure report,
// shows it through the report child (report_child.h) or, failing that, a message box, and lets
// the program end with a non-zero exit code. Depends on logging, i18n, platform/crash and
// platform/sysinfo. Every function may be called from any thread; building a report never waits
// for a lock.
//
// Where main and the render window call in:
//   - main, before any thread starts and before `init_logging`: `install_fatal_hooks()`;
//   - main, at its end: a non-zero exit code when `fatal_error_reported()`;
//   - the render window: `set_render_window_link(&link)` once it exists (nullptr when it is gone),
//     and `show_pending_fatal_message()` when its fatal-close message arrives;
//   - the render loop, after choosing its adapter: `set_fatal_machine_summary(format_machine_summary(...))`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysinfo/sysinfo.h"

namespace nuvra::native::fatal_error {

// The rule of 40 hyphen-minus characters between a report's text and its log lines.
inline constexpr std::string_view kReportRule = "----------------------------------------";

// Full: every ring line unchanged (for the report child). Short: the last 10 lines, each on one
// line and at most 140 characters (for the message box).
enum class ReportVariant : std::uint8_t { Full, Short };

// The report: "Nuvra v<version>" LF, the machine summary, the message, then (when the log ring
// has lines and its locks are free) LF LF, the rule and each line after an LF.
std::string format_fatal_report(std::string_view message, ReportVariant variant);

// The same from given parts; `log_lines` oldest first, all of the ring.
std::string assemble_fatal_report(std::string_view machine_summary, std::string_view message,
                                  std::span<const std::string> log_lines, ReportVariant variant);

// What follows the first LF LF rule LF; the whole text when it has no such rule.
std::string strip_report_preamble(std::string_view text);

// Facts of the "Machine:", "GPU:" and adapter lines of the report.
struct MachineFacts {
    std::string os_text;                      // platform::sysinfo::os_description_text
    platform::sysinfo::CpuDescription cpu;
    std::optional<std::uint64_t> memory_bytes;
    std::string renderer_line;                // adapter name, interface, kind and driver, as logged
    std::vector<platform::sysinfo::AdapterEntry> adapters;
};
std::string format_machine_summary(const MachineFacts& facts);

// Replaces the summary that every later report carries. Written by the render loop.
void set_fatal_machine_summary(std::string summary);

// What the failure path asks of the render window. Implemented by the window; both calls only
// post and return whether posting worked.
class RenderWindowLink {
public:
    virtual ~RenderWindowLink() = default;
    virtual bool post_fatal_close() = 0;  // the window's private fatal-close message
    virtual bool post_close() = 0;        // an ordinary close request (WM_CLOSE)
};
// The window that `report_fatal_error` closes; nullptr when there is none. Not owned.
void set_render_window_link(RenderWindowLink* link);

// Window-aware entry (render thread, render loop, window set-up): reports the first fatal error,
// leaves the short report for the window when the report child cannot take over, and asks the
// window to close; without a window it shows the message box here and ends the process with 1.
void report_fatal_error(std::string_view message);

// Entry without window handling (fatal-error hook, start-up): shows the report and returns.
void report_fatal_error_direct(std::string_view message);

// Shows the short report `report_fatal_error` left for the window, if any. Window thread.
void show_pending_fatal_message();

// The short report and the copy hint on standard error, then in a blocking error message box.
void show_fatal_message_box(std::string_view short_report);

// True once a fatal error of this process has been reported (the process should end non-zero).
bool fatal_error_reported();

// Installs the failure hooks: the crash watcher process (started now, so call this while the
// process has one thread), the native crash handler feeding it, and the std::terminate hook that
// logs "panic: ..." and reports. Once per process; later calls do nothing.
void install_fatal_hooks();

}  // namespace nuvra::native::fatal_error
