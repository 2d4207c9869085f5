// Start to first presented frame: `nuvra` given a video file, against `mpv --frames=1` on the same
// file, both on one private Xvfb display and the CPU Vulkan device, timed side by side (they take
// turns within each iteration, so both see the same load). The time runs from starting the
// process to the program's own line that it presented the first frame carrying the video's
// picture: nuvra's "render loop: first source picture presented" (not the start-up splash's
// "first frame presented"), mpv's "first video frame after restart shown" (at verbose level).
// mpv comes from the optional package group (scripts/setup.sh bench). The clip (1280x720 H.264,
// 3 s) is made with the ffmpeg tool on first run, or taken from NUVRA_BENCH_VIDEO.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- first_frame_bench
//   build/bench/bench/app/first_frame_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/bench_program.h"

namespace {

using namespace nuvra::bench;

constexpr auto kStartTimeout = 120s;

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
    static const std::string clip = bench_clip();
    if (!session.x.ok() || clip.empty()) {
        state.SkipWithError("no Xvfb display or no clip (are xvfb and ffmpeg installed?)");
        return;
    }
    const std::vector<std::string> env = session.env();
    double nuvra_total = 0, mpv_total = 0;
    for (auto _ : state) {
        const auto nuvra = first_frame_seconds({NUVRA_BINARY, clip}, env, "render loop: first source picture presented");
        const auto mpv = first_frame_seconds({"mpv", "--no-config", "--frames=1", "--no-audio", "--gpu-sw=yes",
                                              "--msg-level=all=v", clip},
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
