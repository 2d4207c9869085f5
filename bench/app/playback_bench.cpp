// Real-time playback of the whole program against mpv, both on one private Xvfb display and the
// CPU Vulkan device, taking turns so that both see the same load:
// - Playing: a 20 s 3840x1080 side-by-side H.264 clip shown as a red-cyan (Dubois) anaglyph in a
//   1280x720 window, to its end. nuvra's pictures shown and dropped come from its end-of-stream
//   line ("video: N pictures shown, M dropped late"); mpv (`--vo=gpu --gpu-sw=yes
//   --vf=stereo3d=sbsl:arcd`) is asked over its IPC socket for its dropped frames (decoder and
//   output). Counters: pictures presented and dropped per second, processor seconds per second of
//   playing, and peak resident memory, for each.
// - Idle: the start screen (mpv: `--idle --force-window`), and a video paused on its first picture
//   (mpv: `--pause`): the share of one core used over 10 s once settled.
// mpv comes from the optional package group (scripts/setup.sh bench); the clip is made with the
// ffmpeg tool on first run (in the temporary folder), or taken from NUVRA_BENCH_SBS_VIDEO.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- playback_bench
//   build/bench/bench/app/playback_bench
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <regex>

#include "app/bench_program.h"

namespace {

using namespace nuvra::bench;

constexpr double kClipSeconds = 20, kClipRate = 30;
constexpr auto kSettle = 3s, kIdleSpan = 10s;
constexpr const char* kTitle = "Nuvra Media Player";

std::string sbs_clip() {
    if (const char* given = std::getenv("NUVRA_BENCH_SBS_VIDEO")) return given;
    return cached_clip(fs::temp_directory_path() / "nuvra-bench-sbs-3840x1080-20s.mp4",
                       {"-f", "lavfi", "-i",
                        "testsrc2=s=1920x1080:r=30:d=20[l];testsrc2=s=1920x1080:r=30:d=20,hflip[r];[l][r]hstack[out0]",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p"});
}

// nuvra's settings: a 1280x720 window at the screen's corner, the anaglyph output, side-by-side
// input, the start screen at the end.
void write_nuvra_settings(const Session& session) {
    (void)session.env();  // makes the folders
    std::ofstream(session.root / "profile" / "settings.json")
        << R"({"window_x": 0, "window_y": 0, "window_w": 1280, "window_h": 720, "output_mode_windowed": "anaglyph",
              "playlist_end": "stop", "default_input_format": {"format": "sbs-full", "projection": "flat"}})";
}

std::vector<std::string> mpv_args(const std::string& clip, std::vector<std::string> extra) {
    std::vector<std::string> args{"mpv", "--no-config", "--vo=gpu", "--gpu-sw=yes", "--no-audio", "--geometry=1280x720+0+0",
                                  "--msg-level=all=v"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!clip.empty()) args.push_back(clip);
    return args;
}

// One property of a running mpv, read over its IPC socket; none when it does not answer.
std::optional<double> mpv_property(const fs::path& socket_path, const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{.sun_family = AF_UNIX};
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    std::optional<double> value;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = R"({"command": ["get_property", ")" + name + R"("]})" "\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            std::string reply;
            char buffer[512];
            const auto deadline = Clock::now() + 2s;
            while (reply.find('\n') == std::string::npos && Clock::now() < deadline) {
                pollfd poller{fd, POLLIN, 0};
                if (poll(&poller, 1, 200) <= 0) continue;
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(got));
            }
            static const std::regex data(R"("data":\s*(true|false|-?[0-9.]+))");
            if (std::smatch m; std::regex_search(reply, m, data))
                value = m[1] == "true" ? 1.0 : m[1] == "false" ? 0.0 : std::stod(m[1]);
        }
    }
    close(fd);
    return value;
}

struct PlayFigures {
    double presented_per_s = 0, dropped_per_s = 0, cpu_per_s = 0, peak_mib = 0;
};

std::optional<PlayFigures> play_nuvra(Session& session, const std::string& clip) {
    write_nuvra_settings(session);
    Program nuvra({NUVRA_BINARY, clip}, session.env());
    if (!nuvra.wait_for("render loop: first source picture presented", Clock::now() + 120s)) return std::nullopt;
    const auto start = Clock::now();
    const double cpu_start = nuvra.cpu_seconds();
    if (!nuvra.wait_for("pictures shown, ", Clock::now() + std::chrono::seconds(static_cast<int>(kClipSeconds * 4))))
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PlayFigures figures{.cpu_per_s = (nuvra.cpu_seconds() - cpu_start) / seconds, .peak_mib = nuvra.peak_resident_mib()};
    nuvra.read_until(Clock::now() + 200ms);
    static const std::regex line(R"(video: ([0-9]+) pictures shown, ([0-9]+) dropped late)");
    std::smatch m;
    if (!std::regex_search(nuvra.text(), m, line)) return std::nullopt;
    figures.presented_per_s = std::stod(m[1]) / seconds;
    figures.dropped_per_s = std::stod(m[2]) / seconds;
    nuvra.end();
    return figures;
}

std::optional<PlayFigures> play_mpv(Session& session, const std::string& clip) {
    const fs::path socket_path = session.root / "mpv.socket";
    Program mpv(mpv_args(clip, {"--vf=stereo3d=sbsl:arcd", "--keep-open=yes", "--input-ipc-server=" + socket_path.string()}),
                session.env());
    if (!mpv.wait_for("first video frame after restart shown", Clock::now() + 120s)) return std::nullopt;
    const auto start = Clock::now();
    const double cpu_start = mpv.cpu_seconds();
    const auto deadline = start + std::chrono::seconds(static_cast<int>(kClipSeconds * 4));
    while (mpv_property(socket_path, "eof-reached").value_or(0) < 0.5) {
        if (Clock::now() > deadline) return std::nullopt;
        mpv.read_until(Clock::now() + 100ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PlayFigures figures{.cpu_per_s = (mpv.cpu_seconds() - cpu_start) / seconds, .peak_mib = mpv.peak_resident_mib()};
    const double dropped = mpv_property(socket_path, "frame-drop-count").value_or(0) +
                           mpv_property(socket_path, "vo-drop-frame-count").value_or(0);
    figures.presented_per_s = (kClipSeconds * kClipRate - dropped) / seconds;
    figures.dropped_per_s = dropped / seconds;
    mpv.end();
    return figures;
}

void BM_PlaySideBySideAsAnaglyphAgainstMpv(benchmark::State& state) {
    static Session session(1600, 900);
    static const std::string clip = sbs_clip();
    if (!session.x.ok() || clip.empty()) {
        state.SkipWithError("no Xvfb display or no clip (are xvfb and ffmpeg installed?)");
        return;
    }
    PlayFigures ours_total, theirs_total;
    for (auto _ : state) {
        const auto ours = play_nuvra(session, clip);
        const auto theirs = play_mpv(session, clip);
        if (!ours || !theirs) {
            state.SkipWithError(!ours ? "nuvra did not play the clip to its end" : "mpv did not play the clip (scripts/setup.sh bench)");
            return;
        }
        state.SetIterationTime(1.0 / std::max(ours->presented_per_s, 0.001));
        for (auto [total, one] : {std::pair{&ours_total, &*ours}, {&theirs_total, &*theirs}}) {
            total->presented_per_s += one->presented_per_s;
            total->dropped_per_s += one->dropped_per_s;
            total->cpu_per_s += one->cpu_per_s;
            total->peak_mib = std::max(total->peak_mib, one->peak_mib);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["nuvra_fps"] = ours_total.presented_per_s / n;
    state.counters["nuvra_drop/s"] = ours_total.dropped_per_s / n;
    state.counters["nuvra_cpu"] = ours_total.cpu_per_s / n;
    state.counters["nuvra_MiB"] = ours_total.peak_mib;
    state.counters["mpv_fps"] = theirs_total.presented_per_s / n;
    state.counters["mpv_drop/s"] = theirs_total.dropped_per_s / n;
    state.counters["mpv_cpu"] = theirs_total.cpu_per_s / n;
    state.counters["mpv_MiB"] = theirs_total.peak_mib;
}
BENCHMARK(BM_PlaySideBySideAsAnaglyphAgainstMpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The share of one core a settled program uses over kIdleSpan.
double idle_share(Program& program) {
    program.read_until(Clock::now() + kSettle);
    const double before = program.cpu_seconds();
    program.read_until(Clock::now() + kIdleSpan);
    return (program.cpu_seconds() - before) / std::chrono::duration<double>(kIdleSpan).count();
}

// Pauses nuvra with its own key (Space) on its window.
bool pause_nuvra(const Session& session) {
    const std::string command = "DISPLAY=" + session.x.display_name() + " xdotool search --sync --name '" + kTitle +
                                "' windowfocus --sync key space >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void BM_IdleAndPausedAgainstMpv(benchmark::State& state) {
    static Session session(1600, 900);
    static const std::string clip = sbs_clip();
    if (!session.x.ok() || clip.empty()) {
        state.SkipWithError("no Xvfb display or no clip (are xvfb and ffmpeg installed?)");
        return;
    }
    double start_screen = 0, paused = 0, mpv_idle = 0, mpv_paused = 0;
    for (auto _ : state) {
        write_nuvra_settings(session);
        {
            Program nuvra({NUVRA_BINARY}, session.env());
            if (!nuvra.wait_for("render loop: first frame presented", Clock::now() + 120s)) return state.SkipWithError("no start screen");
            start_screen += idle_share(nuvra);
            nuvra.end();
        }
        {
            Program nuvra({NUVRA_BINARY, clip}, session.env());
            if (!nuvra.wait_for("render loop: first source picture presented", Clock::now() + 120s) || !pause_nuvra(session))
                return state.SkipWithError("the video did not open or could not be paused");
            paused += idle_share(nuvra);
            nuvra.end();
        }
        {
            Program mpv(mpv_args("", {"--idle=yes", "--force-window=yes"}), session.env());
            mpv_idle += idle_share(mpv);
            mpv.end();
        }
        {
            Program mpv(mpv_args(clip, {"--pause"}), session.env());
            mpv_paused += idle_share(mpv);
            mpv.end();
        }
        state.SetIterationTime(start_screen);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["nuvra_idle_%"] = start_screen / n * 100;
    state.counters["nuvra_paused_%"] = paused / n * 100;
    state.counters["mpv_idle_%"] = mpv_idle / n * 100;
    state.counters["mpv_paused_%"] = mpv_paused / n * 100;
}
BENCHMARK(BM_IdleAndPausedAgainstMpv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
