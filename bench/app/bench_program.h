// Whole programs under benchmark: started with a private environment on a private Xvfb display
// and the CPU Vulkan device, their output read through one pipe, ended as a desktop session ends
// them. Shared by the benchmarks that measure nuvra beside another player.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"

extern char** environ;

namespace nuvra::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline bool run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The clip at `path`, made with the ffmpeg tool from a lavfi source the first time; empty when
// it could not be made.
inline std::string cached_clip(const fs::path& path, const std::vector<std::string>& make_args) {
    if (fs::exists(path)) return path.string();
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    args.insert(args.end(), make_args.begin(), make_args.end());
    args.push_back(path.string() + ".part.mp4");
    if (!run_quietly(args)) return {};
    fs::rename(path.string() + ".part.mp4", path);
    return path.string();
}

// A started program whose standard output and error come through one pipe.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {  // the given entries replace the inherited ones of the same name
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extra_env) replaced = replaced || extra.starts_with(name);
            if (!replaced) env_strings.push_back(entry);
        }
        env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> owned = args;
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        output_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }

    // When the output read from now on first holds `line`; none when the program ended or the
    // time ran out first. What was read stays in text().
    std::optional<Clock::time_point> wait_for(const std::string& line, Clock::time_point deadline) {
        const std::size_t from = seen_.size();
        while (Clock::now() < deadline) {
            if (!read_some(deadline)) return std::nullopt;
            if (seen_.find(line, from > line.size() ? from - line.size() : 0) != std::string::npos) return Clock::now();
        }
        return std::nullopt;
    }
    // Reads what comes until `deadline`.
    void read_until(Clock::time_point deadline) {
        while (Clock::now() < deadline && read_some(deadline)) {
        }
    }
    const std::string& text() const { return seen_; }
    // The processor seconds (user and system) the program used so far.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; fields >> field && i <= 15; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Its largest resident memory so far, in MiB.
    double peak_resident_mib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    // Asks the program to end as a desktop session would (SIGTERM) and waits for it.
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            read_some(Clock::now() + 10ms);
        }
    }
    // Waits until the program ends by itself (at most until `deadline`); false if it did not.
    bool wait_exit(Clock::time_point deadline) {
        while (pid_ > 0 && Clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else read_some(Clock::now() + 20ms);
        }
        return pid_ <= 0;
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    // One read of the output, waiting at most until `deadline`; false at its end.
    bool read_some(Clock::time_point deadline) {
        pollfd poller{output_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&poller, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) return true;
        char buffer[4096];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string seen_;
};

// A private display and private folders for the programs of one benchmark.
struct Session {
    nuvra::test::XvfbSession x;
    fs::path root = nuvra::test::make_temp_dir("nuvra-bench-session");

    Session() = default;
    Session(int width, int height) : x(width, height) {}
    ~Session() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> env() const {
        for (const char* folder : {"profile", "config", "data", "cache", "runtime", "tmp"}) fs::create_directories(root / folder);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        return {"DISPLAY=" + x.display_name(), "SDL_VIDEODRIVER=x11", "NUVRA_LOG=info",
                "NUVRA_PROFILE_DIR=" + (root / "profile").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "TMPDIR=" + (root / "tmp").string(),
                "VK_ICD_FILENAMES=" NUVRA_CPU_VULKAN_ICD, "VK_DRIVER_FILES=" NUVRA_CPU_VULKAN_ICD};
    }
};

}  // namespace nuvra::bench
