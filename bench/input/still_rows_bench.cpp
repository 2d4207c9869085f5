// Opening a 24-megapixel JPEG (6000 x 4000, photo-like noise) the way a large picture opens: in
// rows into a copy fitted to 4096 plus the full-resolution originals store. Beside it, with the
// same file: djpeg (libjpeg-turbo's tool) decoding it fully, and a full decode into memory in this
// process. The picture is made with ffmpeg on first run, or taken from NUVRA_BENCH_PICTURE.
// Counters: peak_rss_mb is the resident peak during the timed runs (VmHWM, reset before them;
// for djpeg, the child's); store pages are file-backed and count there too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/image/jpeg_rows/jpeg_rows.h"
#include "input/image/rows/row_source.h"
#include "support/run_tool.h"

namespace {

using namespace nuvra::input::image;

std::string bench_picture() {
    if (const char* given = std::getenv("NUVRA_BENCH_PICTURE")) return given;
    const auto path = std::filesystem::temp_directory_path() / "nuvra-bench-24mp.jpg";
    if (std::filesystem::exists(path)) return path.string();
    if (!nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=6000x4000", "-vf", "noise=alls=24:allf=u",
                                  "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "2", path.string()}))
        return {};
    return path.string();
}

// The resident peak since the last reset, in KiB.
long resident_peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

void reset_resident_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_RowsToFittedCopyAndStore(benchmark::State& state) {
    const std::string picture = bench_picture();
    if (picture.empty()) return state.SkipWithError("ffmpeg could not make the picture");
    reset_resident_peak();
    for (auto _ : state) {
        auto source = open_jpeg_rows_file(picture);
        if (!source || !*source) return state.SkipWithError("the JPEG could not be opened");
        auto still = decode_rows_fitted(std::move(*source), 0, 4096, default_still_colour(), std::chrono::steady_clock::now());
        if (!still) return state.SkipWithError(still.error().text().c_str());
        benchmark::DoNotOptimize(still->upload->rgba8.data());
    }
    state.counters["peak_rss_mb"] = static_cast<double>(resident_peak_kib()) / 1024.0;
}

void BM_FullDecodeInProcess(benchmark::State& state) {
    const std::string picture = bench_picture();
    if (picture.empty()) return state.SkipWithError("ffmpeg could not make the picture");
    reset_resident_peak();
    for (auto _ : state) {
        auto source = open_jpeg_rows_file(picture);
        if (!source || !*source) return state.SkipWithError("the JPEG could not be opened");
        std::vector<std::uint8_t> pixels;
        pixels.reserve(std::size_t{(*source)->width()} * (*source)->height() * 3);
        while (true) {
            auto band = (*source)->next_band();
            if (!band || !*band) break;
            const auto& rows = std::get<std::vector<std::uint8_t>>((*band)->samples);
            pixels.insert(pixels.end(), rows.begin(), rows.end());
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["peak_rss_mb"] = static_cast<double>(resident_peak_kib()) / 1024.0;
}

void BM_DjpegFullDecode(benchmark::State& state) {
    const std::string picture = bench_picture();
    if (picture.empty()) return state.SkipWithError("ffmpeg could not make the picture");
    long peak = 0;
    for (auto _ : state) {
        const auto child_peak = nuvra::test::run_tool_measured({"djpeg", "-outfile", "/dev/null", picture});
        if (!child_peak) return state.SkipWithError("djpeg did not run (scripts/setup.sh bench installs it)");
        peak = std::max(peak, *child_peak);
    }
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
}

}  // namespace

// djpeg runs first: a child started while this process is still small reports its own peak
// (the child's peak also counts the parent's size at the moment it was started).
BENCHMARK(BM_DjpegFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RowsToFittedCopyAndStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FullDecodeInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
