// The depth-map refinement of one depth map, as a 1080p flat video gets it with a 518 px depth
// model: the map and its guide picture brought to the chain, every refinement stage from the raw
// to the stable depth, and the edge passes to the post depth, on the CPU Vulkan device (the
// device of CI and of machines without a GPU), submitted and waited for per map. The counter
// "frame_share" is the cost over the 41.7 ms a frame lasts at 24 frames a second. A second case
// adds line correction along the picture's straight segments, and a third gives the CPU cost of
// finding those segments, which the depth worker runs beside the model.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- video_refine_bench
//   build/bench/bench/video/video_refine_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/queue_gate/queue_gate.h"
#include "video/pipeline/refine/line_segments.h"
#include "video/pipeline/refine/refine.h"

namespace nuvra::bench {
namespace {

using namespace video::pipeline::refine;

constexpr std::uint32_t kSide = 518;
constexpr double kFrameMs = 1000.0 / 24.0;

// A picture with texture everywhere and a bright block, moved by `shift` pixels per map.
std::vector<std::uint8_t> guide_picture(int shift) {
    std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const std::uint32_t sx = x + std::uint32_t(shift);
            const bool block = x > 150 && x < 350 && y > 120 && y < 400;
            const auto v = std::uint8_t(block ? 220 : (sx * 37 + y * 91 + (sx * y) % 17 * 11) % 160 + 20);
            std::uint8_t* p = &rgba[(std::size_t{y} * kSide + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return rgba;
}

// A slope with a near block, with per-map noise as a depth model gives it.
std::vector<std::uint8_t> depth_map(std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 4.0f);
    std::vector<std::uint8_t> map(std::size_t{kSide} * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const bool block = x > 150 && x < 350 && y > 120 && y < 400;
            const float v = (block ? 200.0f : 60.0f + 80.0f * float(y) / kSide) + noise(random);
            map[std::size_t{y} * kSide + x] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    return map;
}

struct Target {
    gpu::Texture texture;
    gpu::TextureView view;
};

Target make_target(gpu::Device& device, const char* label, gpu::Format format, gpu::TextureUsage usage) {
    auto texture = device.create_texture({.label = label, .size = {kSide, kSide, 1}, .format = format, .usage = usage});
    if (!texture) return {};
    auto view = device.create_texture_view(*texture);
    if (!view) return {};
    return {std::move(*texture), std::move(*view)};
}

void run_refinement(benchmark::State& bench, LineCorrection lines) {
    auto instance = gpu::Instance::create();
    if (!instance) return bench.SkipWithError(instance.error().message.c_str());
    const gpu::Adapter* cpu = nullptr;
    for (const gpu::Adapter& adapter : instance->adapters())
        if (adapter.info().kind == gpu::AdapterKind::Cpu) cpu = &adapter;
    if (!cpu) return bench.SkipWithError("no CPU Vulkan device");
    auto device = cpu->request_device({.label = "bench"});
    if (!device) return bench.SkipWithError(device.error().message.c_str());
    const GatedQueue queue(device->queue());
    auto state = RefinementState::build(*device, queue);
    if (!state) return bench.SkipWithError(state.error().message.c_str());
    auto sampler = device->create_sampler({.label = "bench-linear", .mag_filter = gpu::FilterMode::Linear,
                                           .min_filter = gpu::FilterMode::Linear});
    if (!sampler) return bench.SkipWithError(sampler.error().message.c_str());

    using U = gpu::TextureUsage;
    const Target raw = make_target(*device, "bench-raw-depth", gpu::Format::R8Unorm, U::RenderTarget | U::Sampled | U::CopySrc | U::CopyDst);
    const Target guide = make_target(*device, "bench-guide", gpu::Format::Rgba8Unorm, U::RenderTarget | U::Sampled | U::CopySrc | U::CopyDst);
    const Target stable = make_target(*device, "bench-stable", gpu::Format::Rgba8Unorm, U::Storage | U::Sampled | U::CopySrc);
    const Target post = make_target(*device, "bench-post", gpu::Format::Rgba8Unorm, U::Storage | U::Sampled | U::CopySrc);
    if (!raw.texture || !guide.texture || !stable.texture || !post.texture) return bench.SkipWithError("the chain's textures");

    RefinementState& st = *state;
    st.width = kSide, st.height = kSide;
    st.depth_map = &raw.texture, st.depth_view = &raw.view, st.carried_depth_view = &raw.view;
    st.stabilised_view = &stable.view;
    st.model_map = true;
    st.resized = true;
    st.gpu_guide = &guide.texture;
    // The Test Lab's defaults at the default 3D strength (3 % edge radius).
    st.settings = {.edge_width_percent = 3.0f, .edge_band_on = true, .edge_width_on = true, .edge_inset = 0.25f,
                   .edge_contrast = 0.75f, .edge_contrast_reach = 6.0f, .edge_contrast_hold = true, .line_correction = lines,
                   .fine_structure = true, .lattice_on = true};
    const PostDepthSettings post_settings{.edge_radius_percent = 3.0f, .width_mix = true, .line_correction = lines,
                                          .line_strength = 1.0f};

    std::mt19937 random(518);
    std::vector<std::vector<std::uint8_t>> maps, pictures;
    std::vector<std::shared_ptr<const std::vector<LineSegment>>> segments;
    for (int i = 0; i < 8; ++i) {
        maps.push_back(depth_map(random));
        pictures.push_back(guide_picture(i));
        std::vector<std::uint8_t> grey(std::size_t{kSide} * kSide);
        for (std::size_t p = 0; p < grey.size(); ++p) grey[p] = pictures.back()[4 * p];
        segments.push_back(std::make_shared<const std::vector<LineSegment>>(find_line_segments({kSide, kSide, grey}, {})));
    }

    std::int64_t frame = 0;
    // One map: brought to the chain, refined and given its edge passes, submitted and waited for.
    const auto refine_one = [&]() -> std::optional<std::string> {
        const std::size_t i = std::size_t(frame) % maps.size();
        auto uploaded = upload_depth_map(st, *device, queue, *sampler, kSide, kSide, maps[i], pictures[i], raw.view, &guide.texture);
        if (!uploaded) return uploaded.error().message;
        st.pending_guide = GuideInput{.stamp = FrameStamp::media(frame * 417'083),
                                      .pixels = std::make_shared<const std::vector<std::uint8_t>>(pictures[i]),
                                      .range = {.present = true, .low = 0.0f, .high = 10.0f}};
        st.guide_fresh = true;
        st.segments = segments[i];
        auto encoder = device->create_command_encoder({.label = "bench-refine"});
        if (!encoder) return encoder.error().message;
        if (auto refined = refine_depth_map(st, *device, queue, *encoder, nullptr, true, RefinementReplay::Advance); !refined)
            return refined.error().message;
        if (auto edges = record_post_depth(st, *device, queue, *encoder, nullptr,
                                           {.gamma = &stable.view, .post = &post.view, .width = kSide, .height = kSide}, post_settings);
            !edges)
            return edges.error().message;
        auto commands = encoder->finish();
        if (!commands) return commands.error().message;
        if (!device->queue().wait(queue.submit(std::move(*commands)), std::chrono::seconds(120)))
            return std::string("the refinement did not finish");
        ++frame;
        return std::nullopt;
    };
    // The first maps make the stages' textures and compile their shaders on first use.
    for (int i = 0; i < 3; ++i)
        if (auto error = refine_one()) return bench.SkipWithError(error->c_str());
    double total_ms = 0;
    for (auto _ : bench) {
        const auto started = std::chrono::steady_clock::now();
        if (auto error = refine_one()) return bench.SkipWithError(error->c_str());
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    bench.counters["frame_share"] = total_ms / double(std::max<std::int64_t>(bench.iterations(), 1)) / kFrameMs;
}

void BM_RefineDepthMap(benchmark::State& bench) { run_refinement(bench, LineCorrection::Off); }
void BM_RefineDepthMapWithLineCorrection(benchmark::State& bench) { run_refinement(bench, LineCorrection::StreamlineMean); }

void BM_FindLineSegments(benchmark::State& bench) {
    const auto picture = guide_picture(0);
    std::vector<std::uint8_t> grey(std::size_t{kSide} * kSide);
    for (std::size_t p = 0; p < grey.size(); ++p) grey[p] = picture[4 * p];
    std::size_t found = 0;
    for (auto _ : bench) {
        auto segments = find_line_segments({kSide, kSide, grey}, {});
        found = segments.size();
        benchmark::DoNotOptimize(segments.data());
    }
    bench.counters["segments"] = double(found);
}

BENCHMARK(BM_RefineDepthMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RefineDepthMapWithLineCorrection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FindLineSegments)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvra::bench
