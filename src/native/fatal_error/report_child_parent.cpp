// The failing process's side of the report child: start it, hand it the report, wait for "1".
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fd.h"
#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/internal/spawn.h"
#include "native/fatal_error/internal/texts.h"
#include "native/fatal_error/report_child.h"

namespace nuvra::native::fatal_error {
namespace {

constexpr const char* kLogTarget = "nuvra::native::fatal_error";

void end_child(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

enum class Confirmation { Confirmed, Ended, TimedOut };

// One read of at most one byte, bounded by the time-out.
Confirmation wait_for_confirmation(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Confirmation::TimedOut;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Confirmation::TimedOut;
        char byte = 0;
        ssize_t n;
        do n = read(fd, &byte, 1); while (n < 0 && errno == EINTR);
        return n == 1 && byte == '1' ? Confirmation::Confirmed : Confirmation::Ended;
    }
}

}  // namespace

std::string report_child_input(std::string_view full_report) {
    return internal::copy_hint("fatal.outroCopy") + "\n\n" + std::string(kReportRule) + "\n" + std::string(full_report);
}

bool start_fatal_report_child(const std::string& full_report, const ReportChildLaunch& launch) {
    std::string executable = launch.executable.string();
    if (executable.empty()) {
        auto own = internal::own_executable_path();
        if (!own) {
            NUVRA_LOG_WARN(kLogTarget, "no path to this executable to report the failure through: {}", own.error().text());
            return false;
        }
        executable = *own;
    }
    const std::vector<std::string> args{std::string(kFatalReportSwitch), internal::text("fatal.title"),
                                        internal::text("fatal.copy"), internal::text("fatal.close"),
                                        internal::text("fatal.copyFailed")};
    int input_pair[2], output_pipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pair) != 0) input_pair[0] = input_pair[1] = -1;
    if (pipe2(output_pipe, O_CLOEXEC) != 0) output_pipe[0] = output_pipe[1] = -1;
    UniqueFd input(input_pair[0]), child_input(input_pair[1]), output(output_pipe[0]), child_output(output_pipe[1]);
    Result<pid_t> child = input.get() < 0 || output.get() < 0
        ? fail(ErrorKind::Io, std::strerror(errno))
        : internal::spawn_program(executable, args, internal::environment_without({}),
                                  {.stdin_fd = child_input.get(), .stdout_fd = child_output.get(), .stderr_to_null = true});
    child_input.reset();
    child_output.reset();
    if (!child) {
        NUVRA_LOG_WARN(kLogTarget, "the failure report window did not start: {}", child.error().text());
        return false;
    }
    // A socket rather than a pipe: write_all sends with MSG_NOSIGNAL, so a child that died
    // cannot kill us with SIGPIPE.
    if (auto sent = write_all(input.get(), report_child_input(full_report)); !sent) {
        NUVRA_LOG_WARN(kLogTarget, "the failure report did not reach its window: {}", sent.error().text());
        end_child(*child);
        return false;
    }
    input.reset();  // the end of the stream ends the report
    switch (wait_for_confirmation(output.get(), launch.confirm_timeout)) {
        case Confirmation::Confirmed: return true;  // the child runs on and owns the report
        case Confirmation::Ended:
            NUVRA_LOG_WARN(kLogTarget, "the failure report window ended before it came up");
            break;
        case Confirmation::TimedOut:
            NUVRA_LOG_WARN(kLogTarget, "the failure report window did not come up in time");
            break;
    }
    end_child(*child);
    return false;
}

}  // namespace nuvra::native::fatal_error
