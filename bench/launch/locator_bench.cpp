// The command-line locator test on very long arguments: the cost must grow with the argument's
// length, not with its square, since it runs before the window opens and before a second start
// hands its request over.
#include <benchmark/benchmark.h>

#include <string>

#include "launch/launch.h"

namespace nuvra::launch {
namespace {

// "a/a/.../x.mkv": none of it exists, so the test walks nothing on disk.
void BM_MissingPathOfNComponents(benchmark::State& state) {
    std::string path;
    for (std::int64_t i = 0; i < state.range(0); ++i) path += "a/";
    path += "x.mkv";
    for (auto _ : state) benchmark::DoNotOptimize(is_launch_locator(path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MissingPathOfNComponents)->RangeMultiplier(4)->Range(500, 32'000)->Complexity();

// A link whose address holds N slashes.
void BM_LinkOfNSlashes(benchmark::State& state) {
    std::string link = "nuvra://open?url=https://h/";
    for (std::int64_t i = 0; i < state.range(0); ++i) link += "x/";
    for (auto _ : state) benchmark::DoNotOptimize(is_launch_locator(link));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LinkOfNSlashes)->RangeMultiplier(4)->Range(500, 32'000)->Complexity();

}  // namespace
}  // namespace nuvra::launch
