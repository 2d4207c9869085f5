// The fault signal handlers. They only collect facts, format them into a static buffer, hand the
// line on with write/send and let the signal's default action end the process: the failure
// report is built and shown by a process that this crash did not interrupt.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <sys/socket.h>
#include <ucontext.h>
#include <unistd.h>

#include <fmt/core.h>

#include "core/fd.h"
#include "core/thread.h"
#include "platform/crash/crash.h"

namespace nuvra::platform::crash {
namespace {

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Process-wide by nature: a signal handler has no other way to reach its setup.
std::atomic<int> g_record_fd{-1};
std::atomic<std::atomic<bool>*> g_report_started{nullptr};
std::atomic<bool> g_crash_seen{false};  // only the first crash is described
char g_text[4096];                      // used only by the one handler that won g_crash_seen

AccessKind access_kind(int signal, const siginfo_t* info, const void* context) {
    if (signal != SIGSEGV || info->si_code <= 0) return AccessKind::None;  // sent, not a fault
#if defined(__x86_64__)
    // The page-fault error code: bit 1 set for a write, bit 4 for an instruction fetch.
    const auto error = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
    if (error & 0x10) return AccessKind::Executing;
    return (error & 0x2) ? AccessKind::Writing : AccessKind::Reading;
#else
    (void)context;
    return AccessKind::Accessing;
#endif
}

std::uintptr_t fault_address([[maybe_unused]] const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

// Return addresses above the faulting function. The unwinder walks through the signal frame and
// reports the faulting address itself; the callers follow it.
void collect_frames(CrashFacts& facts) {
    void* raw[32];
    const int count = backtrace(raw, 32);
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i)
        if (reinterpret_cast<std::uintptr_t>(raw[i]) == facts.address) first = i + 1;
    if (first < 0) return;
    for (int i = first; i < count && facts.frame_count < kMaxFrames; ++i)
        facts.frames[facts.frame_count++] = reinterpret_cast<std::uintptr_t>(raw[i]);
}

void send_record(const char* text, std::size_t length) {
    const int fd = g_record_fd.load();
    if (fd < 0) return;
    // One message on the watcher's socket; sent with MSG_NOSIGNAL, so that a vanished reader
    // cannot kill us with SIGPIPE first.
    (void)write_all_raw(fd, text, length);
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (!g_crash_seen.exchange(true)) {
        CrashFacts facts{.signal = signal, .code = info->si_code, .address = fault_address(info, context)};
        facts.access = access_kind(signal, info, context);
        facts.accessed = reinterpret_cast<std::uintptr_t>(info->si_addr);
        collect_frames(facts);
        const std::size_t length = format_crash_text(facts, module_span_from_maps, g_text, sizeof g_text);
        static const char kPrefix[] = "ERROR nuvra::platform::crash: ";
        (void)write_all_raw(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
        (void)write_all_raw(STDERR_FILENO, g_text, length);
        (void)write_all_raw(STDERR_FILENO, "\n", 1);
        std::atomic<bool>* started = g_report_started.load();
        if (!started || !started->exchange(true)) send_record(g_text, length);
    }
    // Back to the default action; the signal stays blocked until we return, then ends the process
    // (a fault that is re-executed raises it again by itself).
    ::signal(signal, SIG_DFL);
    raise(signal);
    errno = saved_errno;
}

}  // namespace

Result<void> install_crash_handler(const CrashHandlerSetup& setup) {
    // The first backtrace loads the unwinder (allocating); do it now, not inside a handler.
    void* warm_up[2];
    backtrace(warm_up, 2);
    g_record_fd.store(setup.record_fd);
    g_report_started.store(setup.report_started);
    // The handler runs on an alternate stack: the installing thread's is made here; every thread
    // started through core's NamedThread has its own (backtrace and the maps reader need a few KiB).
    ensure_signal_stack_for_this_thread();

    struct sigaction action{};
    action.sa_sigaction = on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCrashSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return fail(ErrorKind::Io, fmt::format("sigaction({}) failed: {}", signal, std::strerror(errno)));
    return {};
}

}  // namespace nuvra::platform::crash
