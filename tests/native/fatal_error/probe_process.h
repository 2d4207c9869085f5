// Runs the failure-path probe (or any program) as a child with extra environment, optional
// standard input and captured standard output, and tells how it ended.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nuvra::test {

struct ProbeEnd {
    bool finished = false;  // false: still running at the time limit (then killed)
    int exit_code = -1;     // when it exited
    int signal = 0;         // when a signal ended it
};

class ProbeProcess {
public:
    ProbeProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env, bool pipe_stdio = false) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipe_stdio && pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        }
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipe_stdio) {
            close(in[0]);
            close(out[1]);
            stdin_ = in[1];
            stdout_ = out[0];
        }
    }
    ~ProbeProcess() {
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
        if (pid_ > 0 && !end_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void write_stdin_and_close(const std::string& text) {
        (void)!write(stdin_, text.data(), text.size());
        close(stdin_);
        stdin_ = -1;
    }

    // Up to `count` bytes of standard output, waiting at most `timeout`.
    std::string read_stdout(std::size_t count, std::chrono::milliseconds timeout) {
        std::string got;
        pollfd pfd{stdout_, POLLIN, 0};
        char buffer[256];
        while (got.size() < count && poll(&pfd, 1, static_cast<int>(timeout.count())) > 0) {
            const ssize_t n = read(stdout_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    ProbeEnd wait(std::chrono::milliseconds timeout) {
        if (end_) return *end_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        end_ = ProbeEnd{true, WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        return *end_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::optional<ProbeEnd> end_;
};

// The file's text once it exists and has stopped growing; empty after the time limit.
inline std::string wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uintmax_t last_size = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && size > 0 && size == last_size) {
            std::ifstream in(file, std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
        last_size = ec ? 0 : size;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

}  // namespace nuvra::test
