#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/thread.h"
#include "platform/crash/crash.h"

namespace nuvra::platform::crash {
namespace {

// The deliberate faults are left out of the undefined-behaviour sanitizer's checks: the fault itself
// is what is tested.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int read_through(volatile int* pointer) { return *pointer; }
[[gnu::noinline, gnu::no_sanitize("undefined")]] void write_through(volatile int* pointer) { *pointer = 1; }
[[gnu::noinline, gnu::no_sanitize("undefined")]] int divide(int divisor) {
    volatile int d = divisor;
    return 100 / d;
}

// Each frame keeps a page of its own alive, so the recursion runs off the end of the stack long
// before it could reach `g_depth_limit`.
volatile int g_depth_limit = 1 << 30;
[[gnu::noinline]] int recurse(int depth) {
    if (depth >= g_depth_limit) return 0;
    volatile char page[4096];
    page[depth % sizeof page] = static_cast<char>(depth);
    return recurse(depth + 1) + page[0];
}

struct CrashOutcome {
    int signal = 0;
    std::string record;  // empty when the handler sent none
};

// Runs `crash` in a child with the handler installed; returns how it ended and what it sent.
CrashOutcome crash_in_child(void (*crash)(), bool report_already_started) {
    int sockets[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(sockets[0]);
        static std::atomic<bool> started{false};
        started = report_already_started;
        if (!install_crash_handler({.record_fd = sockets[1], .report_started = &started})) _exit(90);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);  // keep the test's output clean
        crash();
        _exit(91);
    }
    close(sockets[1]);
    CrashOutcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    char buffer[4096];
    const ssize_t n = recv(sockets[0], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) outcome.record.assign(buffer, static_cast<std::size_t>(n));
    close(sockets[0]);
    return outcome;
}

std::string own_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(CrashHandler, NullReadIsDescribedAndTheProcessStillDies) {
    const CrashOutcome outcome = crash_in_child([] { read_through(nullptr); }, false);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_TRUE(outcome.record.starts_with("native crash: access violation (SIGSEGV, code 1) at 0x")) << outcome.record;
    EXPECT_NE(outcome.record.find(" in " + own_path() + " +0x"), std::string::npos) << outcome.record;
    EXPECT_NE(outcome.record.find(" while reading 0x0000000000000000, called from "), std::string::npos)
        << outcome.record;
}

TEST(CrashHandler, WritesDivisionsAndAbortsAreNamed) {
    struct Case {
        void (*crash)();
        int signal;
        const char* piece;
    };
    for (const Case& c : {Case{[] { write_through(reinterpret_cast<volatile int*>(0x10)); }, SIGSEGV,
                               " while writing 0x0000000000000010"},
                          Case{[] { divide(0); }, SIGFPE, "native crash: integer divide by zero (SIGFPE"},
                          Case{[] { std::abort(); }, SIGABRT, "native crash: abort (SIGABRT"}}) {
        const CrashOutcome outcome = crash_in_child(c.crash, false);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_NE(outcome.record.find(c.piece), std::string::npos) << outcome.record;
    }
}

// The handler needs a stack of its own to run after an overflow: every thread started through
// NamedThread has one, not only the thread that installed the handler.
TEST(CrashHandler, AStackOverflowOnAStartedThreadIsDescribed) {
    const CrashOutcome outcome = crash_in_child(
        [] {
            auto thread = NamedThread::start("deep", [] { recurse(0); }, {.stack_bytes = 256u << 10});
            if (thread) thread->join();
        },
        false);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_TRUE(outcome.record.starts_with("native crash: access violation (SIGSEGV")) << outcome.record;
    EXPECT_NE(outcome.record.find(" while writing 0x"), std::string::npos) << outcome.record;
}

TEST(CrashHandler, NothingIsSentWhenAReportHasAlreadyStarted) {
    const CrashOutcome outcome = crash_in_child([] { read_through(nullptr); }, true);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_EQ(outcome.record, "");
}

}  // namespace
}  // namespace nuvra::platform::crash
