// Reading a 1,000,000-splat binary PLY (harmonic degree 3, 62 floats a row, about 248 MB) the way
// a scene opens: the whole file into memory, then the reader. Beside it, the same file read by
// `cat` to /dev/null, the physical limit of getting the bytes off the page cache or disk, and the
// reader alone on bytes already in memory. The file is written on first run into the temporary
// folder, or taken from NUVRA_BENCH_PLY. Each benchmark reports bytes/s over the file's size.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- video_splat_ply_bench
//   build/bench/bench/video/video_splat_ply_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fd.h"
#include "support/run_tool.h"
#include "video/splat/ply/ply.h"

namespace {

constexpr std::size_t kSplats = 1'000'000;

std::string bench_ply() {
    if (const char* given = std::getenv("NUVRA_BENCH_PLY")) return given;
    const auto path = std::filesystem::temp_directory_path() / "nuvra-bench-1m-splats.ply";
    if (std::filesystem::exists(path)) return path.string();
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kSplats) + "\n";
    for (const char* n : {"x", "y", "z", "nx", "ny", "nz", "f_dc_0", "f_dc_1", "f_dc_2"}) header += std::string("property float ") + n + "\n";
    for (int i = 0; i < 45; ++i) header += "property float f_rest_" + std::to_string(i) + "\n";
    for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
        header += std::string("property float ") + n + "\n";
    header += "end_header\n";
    const auto part = path.string() + ".part";
    std::ofstream out(part, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x % 20001) / 10000.0f - 1.0f;
    };
    std::vector<float> row(62);
    for (std::size_t i = 0; i < kSplats; ++i) {
        for (float& v : row) v = next();
        for (int k = 0; k < 3; ++k) row[k] *= 20.0f;          // positions
        for (int k = 55; k < 58; ++k) row[k] = row[k] * 2 - 4;  // log scales
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
    }
    out.close();
    std::filesystem::rename(part, path);
    return path.string();
}

// The whole file in one buffer of its size, as a scene opening reads it.
std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    auto fd = nuvra::open_fd(path, O_RDONLY);
    if (!fd || !nuvra::read_exact(fd->get(), bytes)) return {};
    return bytes;
}

void set_rate(benchmark::State& state, std::uintmax_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_mb"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadPlyFile(benchmark::State& state) {
    const std::string path = bench_ply();
    const auto size = std::filesystem::file_size(path);
    for (auto _ : state) {
        const auto bytes = read_whole(path);
        if (bytes.empty()) return state.SkipWithError("the file could not be read");
        auto cloud = nuvra::video::splat::ply::read_ply_splats(bytes);
        if (!cloud) return state.SkipWithError(cloud.error().text().c_str());
        benchmark::DoNotOptimize(cloud->splats.data());
    }
    set_rate(state, size);
}

void BM_ParsePlyInMemory(benchmark::State& state) {
    const std::string path = bench_ply();
    const auto file = read_whole(path);
    if (file.empty()) return state.SkipWithError("the file could not be read");
    for (auto _ : state) {
        auto cloud = nuvra::video::splat::ply::read_ply_splats(file);
        if (!cloud) return state.SkipWithError(cloud.error().text().c_str());
        benchmark::DoNotOptimize(cloud->splats.data());
    }
    set_rate(state, file.size());
}

void BM_CatToDevNull(benchmark::State& state) {
    const std::string path = bench_ply();
    for (auto _ : state)
        if (!nuvra::test::run_tool({"cat", path})) return state.SkipWithError("cat failed");
    set_rate(state, std::filesystem::file_size(path));
}

BENCHMARK(BM_ReadPlyFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ParsePlyInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
