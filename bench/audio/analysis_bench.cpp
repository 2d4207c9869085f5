// Whole-track analysis of a 3-minute MP3 (44.1 kHz stereo, made with ffmpeg at start): the full
// timeline worker (decode, features, onsets, structure), our decoder alone, and `ffmpeg -i track
// -f null -` as the reference decode, timed side by side in one run. The "x_realtime" counter is
// the track's length over the time taken.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- audio_analysis_bench
//   build/bench/bench/audio/audio_analysis_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/analysis/timeline/timeline.h"
#include "audio/decoder/decoder.h"

extern char** environ;

namespace {

constexpr double kTrackSeconds = 180.0;

bool run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Kick, clicks and two alternating chords every 16 s.
const std::string& track() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "nuvra-analysis-bench.mp3").string();
        const std::string expression =
            "aevalsrc=if(lt(mod(t\\,2)\\,0.2)\\,0.8*sin(2*PI*45*t)*pow(sin(PI*mod(t\\,2)/0.2)\\,2)\\,0)"
            "+if(lt(mod(t\\,0.5)\\,0.02)\\,0.3*sin(2*PI*4000*t)\\,0)"
            "+if(eq(mod(floor(t/16)\\,2)\\,0)\\,0.12*(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))"
            "\\,0.12*(sin(2*PI*369.99*t)+sin(2*PI*466.16*t)+sin(2*PI*554.37*t))):s=44100:c=stereo:d=180";
        if (!std::filesystem::exists(file)) {
            run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", expression, "-c:a", "libmp3lame", "-b:a", "192k", file});
        }
        return file;
    }();
    return path;
}

// CPU seconds of this process and its waited-for children, all threads.
double cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// x_realtime: track length over wall time; x_realtime_cpu: over the CPU time all threads spent,
// which a busy machine does not inflate.
void report(benchmark::State& state, double cpu_s) {
    const double tracks = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(kTrackSeconds * tracks, benchmark::Counter::kIsRate);
    state.counters["x_realtime_cpu"] = kTrackSeconds * tracks / cpu_s;
}

void BM_TimelineAnalysis(benchmark::State& state) {
    (void)track();
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        auto worker = nuvra::audio::analysis::timeline::start_audio_timeline(track(), std::nullopt);
        if (!worker) {
            state.SkipWithError("the worker did not start");
            return;
        }
        worker->join();
        if (worker->timeline()->structure.get() == nullptr) state.SkipWithError("no structure");
    }
    report(state, cpu_seconds() - cpu_start);
}
BENCHMARK(BM_TimelineAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodeOnly(benchmark::State& state) {
    (void)track();
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        auto decoder = nuvra::audio::decoder::AudioDecoder::open(track(), {}, std::nullopt, 2);
        if (!decoder) {
            state.SkipWithError(decoder.error().text().c_str());
            return;
        }
        std::size_t values = 0;
        for (;;) {
            auto block = decoder->decode();
            if (!block || !*block) break;
            values += (*block)->samples.size();
        }
        benchmark::DoNotOptimize(values);
    }
    report(state, cpu_seconds() - cpu_start);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the ffmpeg tool decoding the same track to nothing (its start-up included).
void BM_FfmpegNullDecode(benchmark::State& state) {
    (void)track();
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        if (!run({"ffmpeg", "-nostdin", "-threads", "1", "-i", track(), "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    report(state, cpu_seconds() - cpu_start);
}
BENCHMARK(BM_FfmpegNullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
