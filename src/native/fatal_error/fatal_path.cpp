// The two entries of the failure path and the message-box fallback.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <SDL.h>

#include "logging/logging.h"
#include "native/fatal_error/internal/fatal_path.h"
#include "native/fatal_error/internal/texts.h"
#include "native/fatal_error/report_child.h"

namespace nuvra::native::fatal_error {
namespace internal {

std::string FatalErrorPath::format(std::string_view message, ReportVariant variant) {
    // try_read_log_ring gives nothing rather than wait: the failing thread may hold the ring.
    const std::vector<std::string> lines = log::try_read_log_ring();
    std::string summary;
    {
        std::unique_lock lock(summary_mutex_, std::try_to_lock);
        if (lock.owns_lock()) summary = summary_;
    }
    return assemble_fatal_report(summary, message, lines, variant);
}

void FatalErrorPath::set_machine_summary(std::string summary) {
    std::lock_guard lock(summary_mutex_);
    summary_ = std::move(summary);
}

void FatalErrorPath::report(std::string_view message) {
    if (started_.exchange(true)) return;
    const std::string full = format(message, ReportVariant::Full);
    const std::string brief = format(message, ReportVariant::Short);
    if (!outlets_.start_report_child(full)) {
        std::lock_guard lock(pending_mutex_);
        pending_ = brief;
    }
    RenderWindowLink* window = window_.load();
    if (window && window->post_fatal_close()) return;  // the window shows what is pending and closes
    show_pending();
    if (!window || !window->post_close()) outlets_.end_process(1);
}

void FatalErrorPath::report_direct(std::string_view message) {
    if (started_.exchange(true)) return;
    const std::string full = format(message, ReportVariant::Full);
    if (!outlets_.start_report_child(full)) outlets_.show_message_box(format(message, ReportVariant::Short));
}

void FatalErrorPath::show_pending() {
    std::optional<std::string> text;
    {
        std::lock_guard lock(pending_mutex_);
        text.swap(pending_);
    }
    if (text && !text->empty()) outlets_.show_message_box(*text);
}

namespace {

class ProcessOutlets final : public ReportOutlets {
public:
    bool start_report_child(const std::string& full_report) override {
        return fatal_error::start_fatal_report_child(full_report);
    }
    void show_message_box(const std::string& short_report) override { show_fatal_message_box(short_report); }
    [[noreturn]] void end_process(int exit_code) override {
        log::flush_logging();
        std::_Exit(exit_code);
    }
};

}  // namespace

FatalErrorPath& process_fatal_path() {
    static auto* outlets = new ProcessOutlets();
    static auto* path = new FatalErrorPath(*outlets);  // process-wide; never destroyed (threads may report at exit)
    return *path;
}

}  // namespace internal

void report_fatal_error(std::string_view message) { internal::process_fatal_path().report(message); }
void report_fatal_error_direct(std::string_view message) { internal::process_fatal_path().report_direct(message); }
void show_pending_fatal_message() { internal::process_fatal_path().show_pending(); }
bool fatal_error_reported() { return internal::process_fatal_path().has_started(); }
void set_render_window_link(RenderWindowLink* link) { internal::process_fatal_path().set_window_link(link); }

std::string format_fatal_report(std::string_view message, ReportVariant variant) {
    return internal::process_fatal_path().format(message, variant);
}

void show_fatal_message_box(std::string_view short_report) {
    const std::string text = std::string(short_report) + "\n\n" + internal::copy_hint("fatal.outro");
    const std::string title = internal::text("fatal.title");
    // Written to standard error first, whatever the box does: SDL's box may go through zenity,
    // which is counted as shown even when it found no display to show it on.
    std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace nuvra::native::fatal_error
