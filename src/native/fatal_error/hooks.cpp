// The failure hooks: the crash watcher process, the native crash handler that feeds it, and the
// std::terminate hook. A crashed thread may hold the allocator's or the logger's lock, so the
// crash report is built and shown by the watcher, a process forked at start that the crash did
// not interrupt; the handler only sends it the crash line.
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include "core/thread.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/internal/fatal_path.h"
#include "platform/crash/crash.h"

namespace nuvra::native::fatal_error {
namespace {

constexpr const char* kLogTarget = "nuvra";
// Marks a machine summary among the watcher's messages; a crash line starts "native crash: ".
constexpr std::string_view kSummaryTag = "\x01summary\n";

std::atomic<int> g_watcher_fd{-1};  // the process's end of the watcher socket

// The watcher's whole life: keep the latest machine summary; on a crash line, report it and end;
// when the program ends without crashing, the socket closes and the watcher ends too.
[[noreturn]] void run_crash_watcher(int fd) {
    set_current_thread_name("crash-watch");
    internal::FatalErrorPath& path = internal::process_fatal_path();
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(0);
        const std::string_view message(buffer.data(), static_cast<std::size_t>(n));
        if (message.starts_with(kSummaryTag)) {
            path.set_machine_summary(std::string(message.substr(kSummaryTag.size())));
            continue;
        }
        path.report_direct(message);
        std::_Exit(0);
    }
}

// Forks the watcher. The process must have a single thread here, so the child may run ordinary
// code (allocate, start the report child) without inheriting a lock held by another thread.
int start_crash_watcher() {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(sockets[0]);
        close(sockets[1]);
        return -1;
    }
    if (pid == 0) {
        close(sockets[0]);
        // Keep nothing of the program open but the standard handles, so that the program's
        // pipes and files close when it ends.
        const int watched = sockets[1];
        if (watched > 3) close_range(3, static_cast<unsigned>(watched - 1), 0);
        close_range(static_cast<unsigned>(watched + 1), ~0u, 0);
        run_crash_watcher(watched);
    }
    close(sockets[1]);
    return sockets[0];
}

std::string terminate_description() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string("uncaught exception: ") + e.what();
    } catch (...) {
        return "uncaught exception of an unknown type";
    }
}

[[noreturn]] void on_terminate() {
    const std::string description = terminate_description();
    NUVRA_LOG_ERROR(kLogTarget, "panic: {}", description);
    report_fatal_error_direct(description);
    log::flush_logging();
    std::abort();  // the crash handler sees the report already made and only ends the process
}

}  // namespace

void install_fatal_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int fd = start_crash_watcher();
        g_watcher_fd.store(fd);
        std::set_terminate(on_terminate);
        // Without a watcher the handler still describes the crash on standard error.
        (void)platform::crash::install_crash_handler(
            {.record_fd = fd, .report_started = &internal::process_fatal_path().started_flag()});
    });
}

void set_fatal_machine_summary(std::string summary) {
    if (const int fd = g_watcher_fd.load(); fd >= 0) {
        const std::string message = std::string(kSummaryTag) + summary;
        send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    internal::process_fatal_path().set_machine_summary(std::move(summary));
}

}  // namespace nuvra::native::fatal_error
