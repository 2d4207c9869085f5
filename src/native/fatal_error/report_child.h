// The report child: a second copy of the program, started as
//   nuvra --nuvra-fatal-report <title> <copy text> <close text> <copy-failed notice>
// with the report on standard input, that shows the report in a small window with Copy and Close
// and writes the byte "1" to standard output once the window is up. Both sides live here.
//
// main calls, before anything else (no hooks, no logging in this mode):
//   if (args after the program path begin with "--nuvra-fatal-report")
//       return run_fatal_report_child_main(args);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::native::fatal_error {

inline constexpr std::string_view kFatalReportSwitch = "--nuvra-fatal-report";

struct ReportChildLaunch {
    std::filesystem::path executable;  // empty: this program (/proc/self/exe)
    std::chrono::milliseconds confirm_timeout{10'000};
};

// Parent side: starts the child with the full report and waits until it confirms its window.
// True when it did in time; false in every other case (the child is ended if still running).
// Blocks the calling thread for at most the write and the time-out.
bool start_fatal_report_child(const std::string& full_report, const ReportChildLaunch& launch = {});

// The text the child gets on standard input: the copy hint, LF LF, the rule, LF, the report.
std::string report_child_input(std::string_view full_report);

struct ReportChildTexts {
    std::string title, copy, close, copy_failed;
};

// Result of one showing of the report window.
enum class ReportWindowResult : std::uint8_t { Copy = 0, Closed = 1, NotBuilt = 2 };

// The child's window and clipboard; the SDL one by default, a fake in tests.
class ReportWindow {
public:
    virtual ~ReportWindow() = default;
    // Shows `text` until Copy or Close; confirms to the parent the first time a window is up.
    virtual ReportWindowResult show(const ReportChildTexts& texts, std::string_view text) = 0;
    virtual bool copy_to_clipboard(const std::string& text) = 0;
    // After a successful copy: keeps the copied text available until another program takes the
    // clipboard over (the X11 clipboard lives in the program that owns it) or a time limit passes.
    virtual void keep_clipboard_alive() = 0;
};

// The child's whole run: shows the text; Copy puts `strip_report_preamble(input)` on the
// clipboard; a failed copy shows the window again with the notice on top, at most five attempts.
// Returns the exit code: 0 once a window was shown, 1 when none could be built.
int run_fatal_report_child(const ReportChildTexts& texts, std::string_view input, ReportWindow& window);

// main's entry for the child mode: `args` are the arguments after the program path, beginning
// with the switch. Reads standard input; exits 1 on a missing argument, invalid UTF-8 or a read
// error, else runs the child with the SDL window.
int run_fatal_report_child_main(std::span<const std::string> args);

}  // namespace nuvra::native::fatal_error
