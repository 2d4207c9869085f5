// Building TTML cues from documents of many paragraphs: one after another, and each overlapping
// the next. The cost must grow close to linearly with the number of paragraphs.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/core.h>

#include "subtitle/ttml/ttml.h"

namespace nuvra::subtitle::ttml {
namespace {

// `count` paragraphs of one second each, starting `step_s` seconds apart, in one div; an animate
// on the body as subtitles with a fade would have.
std::string document(std::int64_t count, double step_s, double length_s) {
    std::string body;
    for (std::int64_t i = 0; i < count; ++i)
        body += fmt::format(R"(<p begin="{:.2f}s" end="{:.2f}s">Line {} of the <span tts:color="yellow">story</span></p>)",
                            static_cast<double>(i) * step_s, static_cast<double>(i) * step_s + length_s, i);
    return R"(<tt xmlns="http://www.w3.org/ns/ttml" xmlns:tts="http://www.w3.org/ns/ttml#styling"><head/>)"
           R"(<body><animate begin="0s" dur="1s" tts:opacity="0;1" fill="freeze"/><div>)" +
           body + "</div></body></tt>";
}

void run(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto tracks = read_ttml_bytes(text, std::nullopt);
        benchmark::DoNotOptimize(tracks);
    }
    state.SetComplexityN(state.range(0));
}

void BM_SequentialParagraphs(benchmark::State& state) { run(state, document(state.range(0), 1.0, 1.0)); }
BENCHMARK(BM_SequentialParagraphs)->RangeMultiplier(2)->Range(1'000, 8'000)->Unit(benchmark::kMillisecond)->Complexity();

// Each paragraph lasts 2.5 s and a new one starts every second: two or three are shown at once.
void BM_OverlappingParagraphs(benchmark::State& state) { run(state, document(state.range(0), 1.0, 2.5)); }
BENCHMARK(BM_OverlappingParagraphs)->RangeMultiplier(2)->Range(1'000, 8'000)->Unit(benchmark::kMillisecond)->Complexity();

// All shown together: a new one every second, each until the end of the document. Every interval's
// cue holds every paragraph begun so far, so the cues alone grow with the square of the count.
void BM_StackedParagraphs(benchmark::State& state) {
    const auto count = static_cast<double>(state.range(0));
    run(state, document(state.range(0), 1.0, count));
}
BENCHMARK(BM_StackedParagraphs)->RangeMultiplier(2)->Range(250, 1'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace nuvra::subtitle::ttml
