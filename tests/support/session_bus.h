// A private D-Bus session bus for tests: `dbus-daemon --session` on a socket in a folder of its
// own, ended with the object. `bus_call` runs `gdbus call` on it and returns what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace nuvra::test {

// Runs `arguments` with no shell; its standard output when it exited with status 0.
inline std::optional<std::string> tool_output(std::vector<std::string> arguments) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

class SessionBus {
public:
    SessionBus() {
        std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && !std::filesystem::exists(socket()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SessionBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool running() const { return pid_ > 0 && std::filesystem::exists(socket()); }
    std::filesystem::path socket() const { return folder_.path() / "bus"; }
    std::string address() const { return "unix:path=" + socket().string(); }

    // `gdbus call` of `method` ("org.mpris.MediaPlayer2.Player.Next") on `object` of `name`.
    std::optional<std::string> call(const std::string& name, const std::string& object, const std::string& method,
                                    std::vector<std::string> arguments = {}) const {
        std::vector<std::string> args{"gdbus", "call", "--address", address(), "--dest", name, "--object-path", object,
                                      "--method", method};
        for (std::string& a : arguments) args.push_back(std::move(a));
        return tool_output(std::move(args));
    }
    // One property through org.freedesktop.DBus.Properties.Get.
    std::optional<std::string> property(const std::string& name, const std::string& object, const std::string& interface,
                                        const std::string& property) const {
        return call(name, object, "org.freedesktop.DBus.Properties.Get", {interface, property});
    }

private:
    TempDir folder_;
    pid_t pid_ = -1;
};

}  // namespace nuvra::test
