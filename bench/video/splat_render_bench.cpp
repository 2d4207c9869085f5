// A 1,000,000-splat scene drawn in stereo the way the render loop draws it: per frame the shared
// compute pass (cull, keys, colours and the counting sort) and both eyes' raster and resolve
// passes at 1280 x 720, with the camera turning a little every frame so that every sort is real;
// and the open of the scene's PLY from file to first frame (read, prepare, install, upload, the
// first frame's GPU work done). On this machine's first GPU, else the CPU Vulkan device. The
// reading rate of the PLY reader against a plain read of the file is video_splat_ply_bench.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- video_splat_render_bench
//   build/bench/bench/video/video_splat_render_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpu_target.h"
#include "video/splat/open/open.h"
#include "video/splat/render/render.h"

namespace {

using namespace nuvra;
namespace splat = video::splat;
namespace render = video::splat::render;

constexpr std::size_t kSplats = 1'000'000;
constexpr std::uint32_t kEyeWidth = 1280, kEyeHeight = 720;

// A degree-0 scene of a million splats in a 40-unit cube, written on first run into the
// temporary folder.
std::string bench_scene() {
    const auto path = std::filesystem::temp_directory_path() / "nuvra-bench-1m-splats-d0.ply";
    if (std::filesystem::exists(path)) return path.string();
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kSplats) + "\n";
    for (const char* n : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1",
                          "rot_2", "rot_3"})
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
    std::vector<float> row(14);
    for (std::size_t i = 0; i < kSplats; ++i) {
        for (float& v : row) v = next();
        for (int k = 0; k < 3; ++k) row[k] *= 20.0f;
        for (int k = 7; k < 10; ++k) row[k] = row[k] - 3.5f;
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
    }
    out.close();
    std::filesystem::rename(part, path);
    return path.string();
}

// The scene opened, on the card and drawable into two eye textures.
struct DrawnScene {
    bench::BenchDevice gpu;
    render::GatedQueue queue;
    splat::source::InstalledSplatScene installed;
    render::SplatRenderer renderer;
    std::shared_ptr<render::SplatSceneGpu> scene;
    std::array<gpu::Texture, 2> eyes;
    std::array<gpu::TextureView, 2> views;
};

splat::StereoCamera camera_at(const splat::source::InstalledSplatScene& scene, float angle) {
    splat::StereoCamera c;
    const float distance = 2.5f * std::max(scene.outer_radius, 1.0f);
    c.position = {scene.centre[0] - distance * std::sin(angle), scene.centre[1], scene.centre[2] - distance * std::cos(angle)};
    c.forward = {std::sin(angle), 0, std::cos(angle)};
    c.up = {0, 1, 0};
    c.right = {-std::cos(angle), 0, std::sin(angle)};  // forward x up
    c.aspect = static_cast<float>(kEyeWidth) / kEyeHeight;
    c.convergence = distance;
    c.depth_strength = 3;
    c.near = 0.01f;
    c.far = 1000;
    return c;
}

// One stereo frame recorded, submitted and waited for.
bool draw_frame(DrawnScene& d, const splat::StereoCamera& camera, std::string& error) {
    auto encoder = d.gpu.device.create_command_encoder({.label = "bench-splat-frame"});
    if (!encoder) return error = encoder.error().message, false;
    render::SplatTargets targets;
    for (int e = 0; e < 2; ++e) targets.eyes[e] = {.view = &d.views[e], .width = kEyeWidth, .height = kEyeHeight};
    const auto setup = render::prepare_splat_frame(d.renderer, d.queue, *encoder, *d.scene, camera, targets);
    if (auto passes = render::encode_splat_lens_passes(d.renderer, d.gpu.device, *encoder, *d.scene, targets, setup); !passes)
        return error = passes.error().message, false;
    auto commands = encoder->finish();
    if (!commands) return error = commands.error().message, false;
    const auto index = d.queue.submit(std::move(*commands));
    (void)d.gpu.device.queue().wait(index, std::chrono::seconds(120));
    return true;
}

// Opens the scene file and puts it on the card, the whole upload at once.
std::unique_ptr<DrawnScene> open_and_upload(const std::string& path, std::string& error) {
    auto device = bench::open_bench_device(error);
    if (!device) return nullptr;
    auto d = std::make_unique<DrawnScene>(DrawnScene{.gpu = std::move(*device)});
    d->queue = render::GatedQueue(d->gpu.device.queue());
    auto installed = splat::open_splat_file(path, {.texture_side = 16384}, {});
    if (!installed) return error = installed.error().text(), nullptr;
    d->installed = std::move(*installed);
    auto renderer = render::create_splat_renderer(d->gpu.device, gpu::Format::Rgba16Float);
    if (!renderer) return error = renderer.error().message, nullptr;
    d->renderer = std::move(*renderer);
    render::SplatUpload upload;
    upload.records = std::make_shared<const std::vector<splat::chunks::GpuSplat>>(std::move(d->installed.records));
    if (d->installed.spatial) upload.block_boxes = d->installed.spatial->block_boxes;
    upload.draw_count = d->installed.primitive_count;
    upload.filter_mode = 1;
    auto scene = render::create_splat_scene_gpu(d->gpu.device, d->queue, d->renderer, upload);
    if (!scene) return error = scene.error().message, nullptr;
    d->scene = std::move(*scene);
    while (!d->scene->is_uploaded()) render::upload_splat_rows(*d->scene, d->queue, upload, std::chrono::seconds(10));
    for (int e = 0; e < 2; ++e) {
        auto eye = d->gpu.device.create_texture({.label = "bench-eye", .size = {kEyeWidth, kEyeHeight, 1},
                                                 .format = gpu::Format::Rgba16Float,
                                                 .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled});
        if (!eye) return error = eye.error().message, nullptr;
        auto view = eye->create_view();
        if (!view) return error = view.error().message, nullptr;
        d->views[e] = std::move(*view);
        d->eyes[e] = std::move(*eye);
    }
    return d;
}

void BM_SplatSortAndDraw(benchmark::State& state) {
    std::string error;
    const auto d = open_and_upload(bench_scene(), error);
    if (!d) return state.SkipWithError(error.c_str());
    float angle = 0;
    for (auto _ : state) {
        angle += 0.01f;
        if (!draw_frame(*d, camera_at(d->installed, angle), error)) return state.SkipWithError(error.c_str());
    }
    state.counters["splats"] = static_cast<double>(d->installed.primitive_count);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d->installed.primitive_count));
}
BENCHMARK(BM_SplatSortAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_SplatOpenToFirstFrame(benchmark::State& state) {
    const std::string path = bench_scene();
    std::string error;
    for (auto _ : state) {
        const auto d = open_and_upload(path, error);
        if (!d || !draw_frame(*d, camera_at(d->installed, 0), error)) return state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SplatOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
