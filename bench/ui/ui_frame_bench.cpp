// One UI frame of a settings-like panel: 200 labelled rows, each with its label shortened to the
// row, a right-aligned value, a leader line and a row background, then the text placed for both
// eyes. Fonts are the desktop's, as the program finds them.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- ui_bench && build/bench/bench/ui/ui_bench
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "ui/context.h"
#include "ui/draw.h"
#include "ui/text/row_labels.h"
#include "ui/text/text.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr int kRows = 200;

struct Panel {
    std::vector<std::string> labels, values;
    Panel() {
        const char* words[] = {"Brightness", "Subtitle depth", "Convergence of the left and right views",
                               "Audio delay", "Depth model resolution", "Frame interpolation"};
        for (int i = 0; i < kRows; ++i) {
            labels.push_back(fmt::format("{} {}", words[i % 6], i));
            values.push_back(fmt::format("{:.1f} %", i * 0.7));
        }
    }
};

void draw_panel(UiContext& ctx, const Panel& panel, Instant now) {
    ui_frame_begin(ctx, now, 1920, 1080, 1080);
    ctx_enter_layer(ctx, layer::Panel);
    ctx_push_clip(ctx, {20, 20, 460, 1040});
    for (int i = 0; i < kRows; ++i) {
        const float y = 20 + static_cast<float>(i) * 48;
        ctx_fill_rect(ctx, {20, y, 440, 44}, {1, 1, 1, 0.04f}, 6, 0.5f);
        settings_row_label(ctx, 30, 260, y - 14, i % 3 == 0 ? 12 : -1, panel.labels[i], i % 7 == 0);
        ctx_draw_text_right(ctx, 450, y + 11, 4, {1, 1, 1, 0.5f}, panel.values[i]);
    }
    ctx_pop_clip(ctx);
    ctx_leave_layer(ctx, layer::Panel);
}

void BM_PanelOf200Rows(benchmark::State& state) {
    UiContext ctx;
    ctx.fonts = text::text_system_new();
    const Panel panel;
    PreparedText prepared;
    const bool is_cold = state.range(0) != 0;  // shaping cache emptied every frame
    for (auto _ : state) {
        draw_panel(ctx, panel, Clock::now());
        text_prepare(prepared, ctx, 1920, 1080, 0, 0.02f);
        text_prepare(prepared, ctx, 1920, 1080, 1, 0.02f);
        ctx.fonts->trim_shaping_cache(is_cold ? 0 : 120);
        if (is_cold) ctx.fonts->trim_shaping_cache(0);
        benchmark::DoNotOptimize(prepared.areas[0][layer::Panel].data());
    }
    state.counters["text_entries"] = static_cast<double>(ctx.text[layer::Panel].size());
}
BENCHMARK(BM_PanelOf200Rows)->Arg(0)->Arg(1)->ArgNames({"cold_shaping"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvra::ui
