// Opening a 200-slice 512x512 16-bit DICOM series as a volume, timed in the same run beside a
// short pydicom script (python3-pydicom) that reads the same slices' pixel arrays.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <variant>

#include <fmt/core.h>

#include "input/dicom/dicom_builder.h"
#include "input/dicom/open.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nuvra;

constexpr int kSlices = 200;
constexpr std::uint16_t kSize = 512;

std::string even(std::string s, char pad) {
    if (s.size() % 2) s += pad;
    return s;
}

// The series, written once per process.
const fs::path& series_folder() {
    static test::TempDir dir;
    static bool written = [] {
        std::string pixels(std::size_t(kSize) * kSize * 2, '\0');
        for (int k = 0; k < kSlices; ++k) {
            for (std::size_t i = 0; i < std::size_t(kSize) * kSize; ++i) {
                const std::uint16_t v = static_cast<std::uint16_t>((i * 7 + k * 13) % 4096);
                pixels[2 * i] = char(v & 0xFF);
                pixels[2 * i + 1] = char(v >> 8);
            }
            dicom::FileBuilder f("1.2.840.10008.1.2.1");
            f.element(0x0008, 0x0016, "UI", even("1.2.840.10008.5.1.4.1.1.2", '\0'));
            f.element(0x0008, 0x0060, "CS", "CT");
            f.element(0x0020, 0x000E, "UI", even("1.2.826.0.1.3680043.2.1125.1", '\0'));
            f.element(0x0020, 0x0013, "IS", even(std::to_string(k + 1), ' '));
            f.element(0x0020, 0x0032, "DS", even(fmt::format("0\\0\\{}", k), ' '));
            f.element(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0 ");
            f.element(0x0028, 0x0002, "US", dicom::FileBuilder::us(1));
            f.element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
            f.element(0x0028, 0x0010, "US", dicom::FileBuilder::us(kSize));
            f.element(0x0028, 0x0011, "US", dicom::FileBuilder::us(kSize));
            f.element(0x0028, 0x0030, "DS", "0.7\\0.7 ");
            f.element(0x0028, 0x0100, "US", dicom::FileBuilder::us(16));
            f.element(0x0028, 0x0101, "US", dicom::FileBuilder::us(12));
            f.element(0x0028, 0x0103, "US", dicom::FileBuilder::us(0));
            f.element(0x0028, 0x1052, "DS", "-1024 ");
            f.element(0x0028, 0x1053, "DS", "1 ");
            f.element(0x7FE0, 0x0010, "OW", pixels);
            test::write_bytes(dir.path() / fmt::format("slice{:03}.dcm", k), f.bytes);
        }
        return true;
    }();
    (void)written;
    return dir.path();
}

void BM_OpenSeriesAsVolume(benchmark::State& state) {
    const fs::path first = series_folder() / "slice000.dcm";
    for (auto _ : state) {
        auto opened = dicom::open_dicom_series(first);
        if (!opened || !std::holds_alternative<dicom::DicomVolume>(*opened)) {
            state.SkipWithError("the series did not open as a volume");
            return;
        }
        benchmark::DoNotOptimize(std::get<dicom::DicomVolume>(*opened).volume.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kSlices);
}
BENCHMARK(BM_OpenSeriesAsVolume)->Unit(benchmark::kMillisecond)->UseRealTime();

// pydicom reading every slice's pixel array; the script times its own loop (interpreter and
// import start-up left out) and the benchmark reports that time.
void BM_PydicomPixelArrays(benchmark::State& state) {
    const fs::path folder = series_folder();
    test::TempDir out;
    const fs::path seconds_file = out.path() / "seconds.txt";
    const char* script =
        "import sys, os, time, pydicom\n"
        "files = sorted(os.path.join(sys.argv[1], n) for n in os.listdir(sys.argv[1]))\n"
        "t = time.perf_counter()\n"
        "arrays = [pydicom.dcmread(f).pixel_array for f in files]\n"
        "open(sys.argv[2], 'w').write(repr(time.perf_counter() - t))\n";
    for (auto _ : state) {
        if (!test::run_tool({"/usr/bin/python3", "-c", script, folder.string(), seconds_file.string()})) {
            state.SkipWithError("python3-pydicom is not installed");
            return;
        }
        state.SetIterationTime(std::stod(test::read_file_text(seconds_file)));
    }
    state.SetItemsProcessed(state.iterations() * kSlices);
}
BENCHMARK(BM_PydicomPixelArrays)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
