// The subtitle renderer's cost per frame: a new two-line cue laid out and rasterised (one canvas
// per eye as the render loop asks for it, and the packed atlas), and an unchanged frame, where
// the loop only copies the due cue and finds the layout's fingerprint unchanged.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "subtitle/renderer/renderer.h"

namespace nuvra::subtitle::renderer {
namespace {

Cue two_line_cue(int n) {
    Cue cue = cue_from_plain_text(fmt::format("The quick brown fox {} jumps over\nthe lazy dog near the river bank", n));
    cue.start = MediaTime{0};
    cue.end = MediaTime{50'000'000};
    return cue;
}

void new_cue(benchmark::State& state, bool canvas_mode) {
    SubtitleRenderer renderer;
    renderer.set_canvas_mode(canvas_mode);
    const SubtitleLayoutSettings settings{.picture_aspect = 16.0f / 9.0f};
    SubtitleFrame frame;
    int n = 0;
    for (auto _ : state) {
        const Cue cue = two_line_cue(n++ % 1000);
        layout_subtitle_frame(frame, renderer, 1920, 1080, settings, std::span(&cue, 1), 1, 1, 4, MediaTime{10'000'000});
        benchmark::DoNotOptimize(frame.atlas.data());
    }
}

void BM_NewTwoLineCueCanvasPerEye(benchmark::State& state) { new_cue(state, true); }
void BM_NewTwoLineCueAtlas(benchmark::State& state) { new_cue(state, false); }

void BM_UnchangedFrame(benchmark::State& state) {
    SubtitleRenderer renderer;
    const SubtitleLayoutSettings settings{.picture_aspect = 16.0f / 9.0f};
    const Cue due = two_line_cue(1);
    for (auto _ : state) {
        const std::vector<Cue> copied{clone_cue(due)};
        benchmark::DoNotOptimize(subtitle_layout_signature(settings, 1920, 1080, copied, renderer.font_generation(), 4,
                                                           std::nullopt));
    }
}

BENCHMARK(BM_NewTwoLineCueCanvasPerEye)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewTwoLineCueAtlas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvra::subtitle::renderer
