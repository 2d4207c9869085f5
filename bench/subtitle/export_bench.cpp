// Exporting a long track: 5,000 cues (styled runs, a third placed and moving, a third with depth
// and a fade) to each text format, and 500 picture cues rendered and encoded as PGS.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "subtitle/export/export.h"
#include "subtitle/pgs/pgs.h"

namespace nuvra::subtitle {
namespace {

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

std::vector<exporter::ExportCue> track(int count) {
    std::vector<exporter::ExportCue> cues;
    CueStyle bold;
    bold.bold = true;
    bold.color = Rgba{255, 255, 0, 255};
    for (int i = 0; i < count; ++i) {
        exporter::ExportCue cue;
        cue.start = ms(i * 2000LL);
        cue.end = ms(i * 2000LL + 1800);
        cue.runs = {{fmt::format("Line {} of the ", i), {}}, {"story", bold}, {"\nand its second row", {}}};
        if (i % 3 == 1)
            cue.position = make_motion_track({{.time = ms(0), .x = 0.3f, .y = 0.8f},
                                              {.time = ms(1800), .x = 0.6f, .y = 0.7f,
                                               .easing = {.kind = KeyframeEasing::Kind::CubicBezier, .x1 = 0.4f, .y1 = 0, .x2 = 0.6f, .y2 = 1}}});
        if (i % 3 == 2) {
            cue.depth = make_scalar_track({{.time = ms(0), .value = 0.0f}, {.time = ms(1800), .value = 0.02f}});
            cue.opacity = make_scalar_track({{.time = ms(0), .value = 0}, {.time = ms(300), .value = 1},
                                             {.time = ms(1500), .value = 1}, {.time = ms(1800), .value = 0}});
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

void BM_TextExport(benchmark::State& state) {
    const auto format = static_cast<exporter::SubtitleExportFormat>(state.range(0));
    const auto cues = track(5'000);
    const exporter::ExportOptions options{.title = "bench", .language = "en"};
    for (auto _ : state) {
        std::string doc = exporter::export_subtitles(format, cues, options);
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(std::string(exporter::export_extension(format)));
}
BENCHMARK(BM_TextExport)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_LossReports(benchmark::State& state) {
    const auto cues = track(5'000);
    for (auto _ : state) benchmark::DoNotOptimize(exporter::export_loss_reports(cues, {}));
}
BENCHMARK(BM_LossReports)->Unit(benchmark::kMillisecond);

void BM_PgsExport(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("nuvra-pgs-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        pgs::PictureExportJob job;
        for (int i = 0; i < 500; ++i) {
            Cue cue = cue_from_plain_text(fmt::format("Picture line {}\nsecond row", i));
            cue.start = ms(i * 2000LL);
            cue.end = ms(i * 2000LL + 1800);
            job.cues.push_back(std::move(cue));
        }
        job.bluray3d_folder = folder;
        job.sup_path = folder / "subtitles.sup";
        job.frame_rate = 23.976;
        job.rate_code = 1;
        job.duration = ms(1'000'000);
        job.canvas_width = 1920;
        job.canvas_height = 1080;
        auto done = pgs::picture_subtitle_export_job(std::move(job));
        benchmark::DoNotOptimize(done);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PgsExport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace nuvra::subtitle
