// Decoding speed of a 1080p H.264 file to pictures in memory. The clip (10 s at 30 Hz) is made
// with the ffmpeg tool on first run, or taken from NUVRA_BENCH_VIDEO.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "decode_count.h"

extern char** environ;

namespace {

std::string bench_clip() {
    if (const char* given = std::getenv("NUVRA_BENCH_VIDEO")) return given;
    const auto path = std::filesystem::temp_directory_path() / "nuvra-bench-1080p-h264.mp4";
    if (std::filesystem::exists(path)) return path.string();
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                  "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset", "veryfast",
                                  "-pix_fmt", "yuv420p", path.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    return path.string();
}

void BM_Decode1080pH264(benchmark::State& state) {
    const std::string clip = bench_clip();
    if (clip.empty()) {
        state.SkipWithError("could not make the 1080p clip with ffmpeg");
        return;
    }
    std::uint64_t pictures = 0;
    for (auto _ : state) {
        const auto count = nuvra::bench::decode_file(clip);
        if (!count.error.empty()) {
            state.SkipWithError(count.error.c_str());
            return;
        }
        pictures += count.pictures;
        benchmark::DoNotOptimize(count.bytes);
    }
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode1080pH264)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
