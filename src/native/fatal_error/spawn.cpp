#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <unistd.h>

#include <fmt/core.h>

#include "native/fatal_error/internal/spawn.h"

extern char** environ;

namespace nuvra::native::fatal_error::internal {

Result<std::string> own_executable_path() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorKind::NotFound, fmt::format("/proc/self/exe: {}", ec.message()));
    return path.string();
}

Result<pid_t> spawn_program(const std::string& executable, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const SpawnStdio& stdio) {
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdio.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.stdin_fd, STDIN_FILENO);
    if (stdio.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.stdout_fd, STDOUT_FILENO);
    if (stdio.stderr_to_null) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(ErrorKind::Io, fmt::format("{}: {}", executable, std::strerror(rc)));
    return pid;
}

std::vector<std::string> environment_without(std::initializer_list<std::string_view> removed) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        bool keep = true;
        for (const auto name : removed)
            keep = keep && !(text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=');
        if (keep) out.emplace_back(text);
    }
    return out;
}

}  // namespace nuvra::native::fatal_error::internal
