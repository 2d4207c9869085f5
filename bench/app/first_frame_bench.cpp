// Start to first presented frame: `nuvra` given a video file, against `mpv --frames=1` on the same
// file, both on one private Xvfb display and the CPU Vulkan device, timed side by side (they take
// turns within each iteration, so both see the same load). The time runs from starting the
// process to the program's own line that it presented its first frame: nuvra's "render loop:
// first frame presented", mpv's "first video frame after restart shown" (at verbose level).
// mpv comes from the optional package group (scripts/setup.sh bench). The clip (1280x720 H.264,
// 3 s) is made with the ffmpeg tool on first run, or taken from NUVRA_BENCH_VIDEO.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- first_frame_bench
//   build/bench/bench/app/first_frame_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 120s;

bool run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string bench_clip() {
    if (const char* given = std::getenv("NUVRA_BENCH_VIDEO")) return given;
    const fs::path path = fs::temp_directory_path() / "nuvra-bench-720p-h264.mp4";
    if (fs::exists(path)) return path.string();
    if (!run_quietly({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      "testsrc2=s=1280x720:r=30:d=3", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                      path.string()}))
        return {};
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

    // When the output first holds `line`; none when the program ended or the time ran out first.
    std::optional<Clock::time_point> wait_for(const std::string& line, Clock::time_point deadline) {
        std::string seen;
        char buffer[4096];
        while (Clock::now() < deadline) {
            pollfd poller{output_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (poll(&poller, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            seen.append(buffer, static_cast<std::size_t>(got));
            if (seen.find(line) != std::string::npos) return Clock::now();
            if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - line.size());
        }
        return std::nullopt;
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
            std::this_thread::sleep_for(10ms);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

struct Session {
    nuvra::test::XvfbSession x;
    fs::path root = nuvra::test::make_temp_dir("nuvra-bench-first-frame");
    std::string clip = bench_clip();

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

// Seconds from start to the program's first-frame line; none when it never came.
std::optional<double> first_frame_seconds(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                          const std::string& line) {
    const auto start = Clock::now();
    Program program(args, env);
    if (!program.started()) return std::nullopt;
    const auto shown = program.wait_for(line, start + kStartTimeout);
    program.end();
    if (!shown) return std::nullopt;
    return std::chrono::duration<double>(*shown - start).count();
}

void BM_StartToFirstFrameAgainstMpv(benchmark::State& state) {
    static Session session;
    if (!session.x.ok() || session.clip.empty()) {
        state.SkipWithError("no Xvfb display or no clip (are xvfb and ffmpeg installed?)");
        return;
    }
    const std::vector<std::string> env = session.env();
    double nuvra_total = 0, mpv_total = 0;
    for (auto _ : state) {
        const auto nuvra = first_frame_seconds({NUVRA_BINARY, session.clip}, env, "render loop: first frame presented");
        const auto mpv = first_frame_seconds({"mpv", "--no-config", "--frames=1", "--no-audio", "--gpu-sw=yes",
                                              "--msg-level=all=v", session.clip},
                                             env, "first video frame after restart shown");
        if (!nuvra || !mpv) {
            state.SkipWithError(!nuvra ? "nuvra presented no frame" : "mpv showed no frame (scripts/setup.sh bench installs it)");
            return;
        }
        state.SetIterationTime(*nuvra);
        nuvra_total += *nuvra;
        mpv_total += *mpv;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["nuvra_ms"] = nuvra_total / n * 1000.0;
    state.counters["mpv_ms"] = mpv_total / n * 1000.0;
    state.counters["nuvra/mpv"] = nuvra_total / mpv_total;
}
BENCHMARK(BM_StartToFirstFrameAgainstMpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
