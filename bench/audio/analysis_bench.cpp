// Whole-track analysis of a 3-minute MP3 (44.1 kHz stereo, made with ffmpeg at start): the full
// timeline worker (decode, features, onsets, structure), our decoder alone, and `ffmpeg -i track
// -f null -` as the reference decode, timed side by side in one run. "x_realtime" is the track's
// length over the wall time; "x_realtime_cpu" over the CPU time of all threads (and children),
// which a busy machine inflates less.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- audio_analysis_bench
//   build/bench/bench/audio/audio_analysis_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>

#include "audio/analysis/timeline/timeline.h"
#include "audio/decoder/decoder.h"
#include "support/run_tool.h"

namespace {

constexpr double kTrackSeconds = 180.0;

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
            nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", expression, "-c:a", "libmp3lame", "-b:a", "192k", file});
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

// Runs `pass` once per iteration on the track; a pass returns an error text or nothing.
void time_passes(benchmark::State& state, const std::function<std::string(const std::string&)>& pass) {
    const std::string& file = track();
    const double cpu_start = cpu_seconds();
    for (auto _ : state) {
        if (const std::string error = pass(file); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const double tracks = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(kTrackSeconds * tracks, benchmark::Counter::kIsRate);
    state.counters["x_realtime_cpu"] = kTrackSeconds * tracks / (cpu_seconds() - cpu_start);
}

void BM_TimelineAnalysis(benchmark::State& state) {
    time_passes(state, [](const std::string& file) -> std::string {
        auto worker = nuvra::audio::analysis::timeline::start_audio_timeline(file, std::nullopt);
        if (!worker) return "the worker did not start";
        worker->join();
        return worker->timeline()->structure.get() ? "" : "no structure";
    });
}
BENCHMARK(BM_TimelineAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodeOnly(benchmark::State& state) {
    time_passes(state, [](const std::string& file) -> std::string {
        auto decoder = nuvra::audio::decoder::AudioDecoder::open(file, {}, std::nullopt, 2);
        if (!decoder) return decoder.error().text();
        std::size_t values = 0;
        for (auto block = decoder->decode(); block && *block; block = decoder->decode()) values += (*block)->samples.size();
        benchmark::DoNotOptimize(values);
        return "";
    });
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the ffmpeg tool decoding the same track to nothing (its start-up included).
void BM_FfmpegNullDecode(benchmark::State& state) {
    time_passes(state, [](const std::string& file) -> std::string {
        return nuvra::test::run_tool({"ffmpeg", "-nostdin", "-threads", "1", "-i", file, "-f", "null", "-"})
                   ? ""
                   : "ffmpeg failed";
    });
}
BENCHMARK(BM_FfmpegNullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
