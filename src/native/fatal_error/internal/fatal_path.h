// The failure path's state and its two entries, as an object so that tests can run it with fake
// outlets. The process has one instance behind the free functions of fatal_error.h.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/fatal_error/fatal_error.h"

namespace nuvra::native::fatal_error::internal {

// Where a report goes: the report child, the message box, and the last-resort process end.
class ReportOutlets {
public:
    virtual ~ReportOutlets() = default;
    // True when the report child has shown the full report and owns it from then on.
    virtual bool start_report_child(const std::string& full_report) = 0;
    virtual void show_message_box(const std::string& short_report) = 0;
    [[noreturn]] virtual void end_process(int exit_code) = 0;
};

class FatalErrorPath {
public:
    explicit FatalErrorPath(ReportOutlets& outlets) : outlets_(outlets) {}

    void report(std::string_view message);         // window-aware entry
    void report_direct(std::string_view message);  // entry without window handling
    void show_pending();
    std::string format(std::string_view message, ReportVariant variant);
    void set_machine_summary(std::string summary);
    void set_window_link(RenderWindowLink* link) { window_.store(link); }
    bool has_started() const { return started_.load(); }
    // The once-only flag itself, for the crash handler that must swap it without a call.
    std::atomic<bool>& started_flag() { return started_; }

private:
    ReportOutlets& outlets_;
    std::atomic<bool> started_{false};  // the first swap to true reports; never reset
    std::mutex pending_mutex_;          // guards pending_; the only lock a report waits for
    std::optional<std::string> pending_;
    std::mutex summary_mutex_;          // guards summary_; reports only try it
    std::string summary_;
    std::atomic<RenderWindowLink*> window_{nullptr};
};

// The process's failure path, with the real outlets.
FatalErrorPath& process_fatal_path();

}  // namespace nuvra::native::fatal_error::internal
