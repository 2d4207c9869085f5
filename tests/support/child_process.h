// Runs a piece of a test in a forked child, so that a call that hangs fails the test instead of
// hanging it. Fork only while the test process runs no other thread.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace nuvra::test {

// The exit code of `child`, or nullopt when it had not ended after `limit` (it is then killed) or
// ended by a signal.
inline std::optional<int> exit_code_within(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Runs `body` in a child; its result is the child's exit code (see `exit_code_within`).
inline std::optional<int> run_in_child(const std::function<int()>& body, std::chrono::milliseconds limit) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) _exit(body());
    return exit_code_within(child, limit);
}

}  // namespace nuvra::test
