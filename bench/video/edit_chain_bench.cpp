// The edit chain on the CPU Vulkan device: a 24-megapixel stereo pair (two 6000 x 4000 eyes side by
// side, linear light) developed through a five-tool stack (light, colour, curve, details, geometry).
// "full" times one exposure change rendered at full size (the frames a second apart on the chain's
// clock); "draft" the same change while changes come 0.1 s apart (the reduced draft stretched over
// the outputs); "extract" a change of the geometry, which cuts both eyes out again and re-analyses
// them before developing. Each iteration submits one frame and waits for the device.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- video_edit_chain_bench
//   build/bench/bench/video/video_edit_chain_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "core/float16.h"
#include "editor/stack/edit_params.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "video/pipeline/edit_chain/edit_chain.h"

namespace {

using namespace nuvra;
namespace ec = video::pipeline::edit_chain;
using editor::stack::EditEntry;

constexpr std::uint32_t kEyeWidth = 6000, kHeight = 4000;

struct Bench {
    gpu::Instance instance;
    gpu::Device device;
    gpu::queue_gate::GatedQueue queue;
    gpu::Texture frame, left, right;
    gpu::TextureView frame_view, left_view, right_view;
    std::optional<ec::EditChainState> chain;
    std::uint64_t frame_number = 0;
};

std::optional<Bench> open_bench(std::string& error) {
    auto instance = gpu::Instance::create();
    if (!instance) return error = instance.error().message, std::nullopt;
    for (const gpu::Adapter& adapter : instance->adapters()) {
        if (adapter.info().kind != gpu::AdapterKind::Cpu) continue;
        auto device = adapter.request_device({.label = "bench"});
        if (!device) return error = device.error().message, std::nullopt;
        Bench b{std::move(*instance), std::move(*device)};
        b.queue = gpu::queue_gate::GatedQueue(b.device.queue());
        return b;
    }
    error = "no CPU Vulkan device";
    return std::nullopt;
}

bool make_targets(Bench& b, std::string& error) {
    auto frame = b.device.create_texture({.label = "bench-frame", .size = {2 * kEyeWidth, kHeight, 1}, .format = gpu::Format::Rgba16Float,
                                          .usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst});
    if (!frame) return error = frame.error().message, false;
    b.frame = std::move(*frame);
    // A gradient picture, written row band by row band.
    constexpr std::uint32_t kBand = 200;
    std::vector<std::uint16_t> band(std::size_t{2} * kEyeWidth * kBand * 4);
    for (std::uint32_t top = 0; top < kHeight; top += kBand) {
        for (std::uint32_t y = 0; y < kBand; ++y)
            for (std::uint32_t x = 0; x < 2 * kEyeWidth; ++x) {
                const std::size_t at = (std::size_t{y} * 2 * kEyeWidth + x) * 4;
                band[at] = float_to_half(0.1f + 0.8f * static_cast<float>(x % kEyeWidth) / kEyeWidth);
                band[at + 1] = float_to_half(0.1f + 0.8f * static_cast<float>(top + y) / kHeight);
                band[at + 2] = float_to_half(0.4f);
                band[at + 3] = float_to_half(1.0f);
            }
        b.queue.write_texture({.texture = &b.frame, .origin = {0, top, 0}}, std::as_bytes(std::span(band)),
                              {.bytes_per_row = 2 * kEyeWidth * 8}, {2 * kEyeWidth, kBand, 1});
    }
    for (auto* eye : {&b.left, &b.right}) {
        auto t = b.device.create_texture({.label = "bench-eye", .size = {kEyeWidth, kHeight, 1}, .format = gpu::Format::Rgba16Float,
                                          .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled});
        if (!t) return error = t.error().message, false;
        *eye = std::move(*t);
    }
    b.frame_view = *b.frame.create_view();
    b.left_view = *b.left.create_view();
    b.right_view = *b.right.create_view();
    auto chain = ec::build_edit_chain(b.device, b.queue);
    if (!chain) return error = chain.error().message, false;
    b.chain.emplace(std::move(*chain));
    return true;
}

std::vector<EditEntry> five_tools(float exposure, float rotation) {
    using namespace editor::stack;
    return {{LightParams{.exposure = exposure, .contrast = 0.2f, .shadows = 0.3f}},
            {ColorParams{.temperature = 0.2f, .saturation = 0.25f}},
            {CurveParams{.darks = 0.1f, .lights = -0.1f}},
            {DetailsParams{.clarity = 0.3f}},
            {GeometryParams{.rotation_deg = rotation, .crop = {0.05f, 0.05f, 0.9f, 0.9f}}}};
}

// One frame at `milliseconds` on the chain's clock, submitted and waited for.
bool run_frame(Bench& b, const std::vector<EditEntry>& stack, std::uint64_t milliseconds, std::string& error) {
    b.chain->set_wanted(editor::stack::compile_edit_stack(stack));
    ec::EditFrameInputs in;
    in.view_count = 2;
    in.width = kEyeWidth, in.height = kHeight;
    in.source = &b.frame_view;
    in.source_identity = 1;
    in.outputs = {&b.left_view, &b.right_view};
    in.packing = settings::ViewMode::SbsFull;
    in.aspect = 1.5f;
    in.time = {milliseconds / 1000, static_cast<std::uint32_t>(milliseconds % 1000) * 1'000'000};
    auto encoder = b.device.create_command_encoder({.label = "bench-edit-frame"});
    if (!encoder) return error = encoder.error().message, false;
    auto rendered = ec::edit_chain_run(*b.chain, *encoder, nullptr, in);
    if (!rendered) return error = rendered.error().message, false;
    auto commands = encoder->finish();
    if (!commands) return error = commands.error().message, false;
    const gpu::SubmissionIndex index = b.queue.submit(std::move(*commands));
    if (!b.device.queue().wait(index, std::chrono::minutes(5))) return error = "the frame did not finish", false;
    return true;
}

Bench* shared_bench(benchmark::State& state) {
    static std::optional<Bench> bench;
    static std::string failure;
    if (!bench && failure.empty()) {
        bench = open_bench(failure);
        if (bench && !make_targets(*bench, failure)) bench.reset();
        if (bench && !run_frame(*bench, five_tools(0.1f, 2), 0, failure)) bench.reset();  // the first frame builds everything
    }
    if (!bench) state.SkipWithError(failure.c_str());
    return bench ? &*bench : nullptr;
}

void develop(benchmark::State& state, std::uint64_t step_ms, bool move_geometry) {
    Bench* b = shared_bench(state);
    if (!b) return;
    std::string error;
    std::uint64_t clock_ms = 1'000'000 + b->frame_number * 10'000;
    float exposure = 0.1f;
    // One frame first, so that every timed frame follows a change `step_ms` before it.
    if (!run_frame(*b, five_tools(exposure, 2), clock_ms, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        exposure += 0.01f;
        clock_ms += step_ms;
        if (!run_frame(*b, five_tools(exposure, move_geometry ? 2 + exposure : 2), clock_ms, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ++b->frame_number;
    const ec::PassCounts counts = b->chain->pass_counts();
    state.counters["draft_blits"] = static_cast<double>(counts.draft_blit);
    state.counters["megapixels"] = 2.0 * kEyeWidth * kHeight / 1e6;
}

void BM_EditChainFull(benchmark::State& state) { develop(state, 1000, false); }
void BM_EditChainDraft(benchmark::State& state) { develop(state, 100, false); }
void BM_EditChainExtract(benchmark::State& state) { develop(state, 1000, true); }

BENCHMARK(BM_EditChainFull)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EditChainDraft)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EditChainExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
