// Flat to 3D on this machine: 300 pictures of a 1920x1080 30 fps clip played in real time through
// the video pipeline in its depth-driven view on the GPU device (the CPU Vulkan device where the
// machine has no GPU), with the depth worker running the small test model (made with python3-onnx)
// at 518 x 518 on ONNX Runtime. As in the render loop, a 60 Hz loop kicks a model input every
// stride frames, hands it to the worker once the GPU made it and puts each result into the
// pipeline. Counters: the depth maps per second, the pictures shown per second and the share of
// shown pictures that got a fresh depth map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include "app/render_loop/depth/hand_off.h"
#include "app/render_loop/depth/worker.h"
#include "depth/runtime/model_maker.h"
#include "support/run_tool.h"
#include "video/decoder_backend.h"
#include "video/gpu_target.h"
#include "video/pipeline/pipeline.h"

namespace {

using namespace nuvra;
namespace fs = std::filesystem;
namespace rd = app::render_loop::depth;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kSize = 518;
constexpr std::uint64_t kPictures = 300;
constexpr auto kPicture = std::chrono::microseconds(33'333);
constexpr auto kDisplayFrame = std::chrono::microseconds(16'667);

std::string bench_clip() {
    const auto path = fs::temp_directory_path() / "nuvra-bench-1920x1080-flat-h264.mkv";
    if (fs::exists(path)) return path.string();
    if (!test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=11", "-c:v", "libx264", "-preset", "veryfast",
                           "-pix_fmt", "yuv420p", path.string()}))
        return {};
    return path.string();
}

// ONNX Runtime with one model file, wherever it lies.
class FileBackend final : public rd::EstimatorBackend {
public:
    explicit FileBackend(fs::path model) : model_(std::move(model)) {}
    bool runtime_available() override { return real_->runtime_available(); }
    rd::DepthResultOf<std::optional<fs::path>> ensure_model_file(const depth::catalogue::ModelFile&) override {
        return std::optional(model_);
    }
    rd::DepthResultOf<fs::path> model_file_path(std::string_view) override { return model_; }
    rd::DepthResultOf<std::pair<std::string, std::string>> create_device() override { return real_->create_device(); }
    std::optional<rd::MemoryFigures> query_memory() override { return real_->query_memory(); }
    rd::DepthResultOf<std::unique_ptr<rd::Estimator>> build(const depth::catalogue::DepthModelEntry& row, std::uint32_t size,
                                                            const fs::path& model) override {
        return real_->build(row, size, model);
    }
    Result<void> start_download(depth::DownloadRequest) override { return {}; }

private:
    fs::path model_;
    std::unique_ptr<rd::EstimatorBackend> real_ = rd::make_onnx_backend();
};

struct Figures {
    double seconds = 0;
    std::uint64_t shown = 0, depth_maps = 0, fresh = 0;
};

std::optional<Figures> play(gpu::Device& device, const std::string& clip, const fs::path& model, std::string& error) {
    using namespace video::pipeline;
    const GatedQueue queue(device.queue());
    auto pipeline = VideoPipeline::build(device, queue, {.source = {kWidth, kHeight}, .output = {kWidth, kHeight / 2},
                                                         .colour_size = {kWidth, kHeight}, .output_mode = OutputMode::Sbs});
    auto target = device.create_texture({.label = "bench-output", .size = {kWidth, kHeight / 2, 1},
                                         .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc});
    if (!pipeline || !target) {
        error = !pipeline ? pipeline.error().message : target.error().message;
        return std::nullopt;
    }
    pipeline->prepare_for_source({.kind = SourceDescription::Kind::Video, .frame = {kWidth, kHeight}}, {kWidth, kHeight / 2});
    pipeline->set_view_mode(ViewMode::DepthDriven);
    auto view = target->create_view();

    auto link = std::make_shared<rd::DepthWorkerLink>();
    auto shared = std::make_shared<rd::DepthShared>();
    shared->wish.video_size = kSize;
    auto worker = rd::start_depth_worker(link, shared, std::make_shared<FileBackend>(model));
    if (!worker) {
        error = worker.error().text();
        return std::nullopt;
    }
    // Waits until the estimator is built, so that the figures show steady playback.
    link->preload_request = true;
    link->frame_signal.notify_one();
    for (int i = 0; i < 600 && shared->active_estimator.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto backend = video::open_file_backend(video::OpenRequest{.locator = clip},
                                            video::DecodeOptions{.hw = ffmpeg_util::HwDecode::Software, .pool = pipeline->frame_pool()});
    if (!backend) {
        error = backend.error().text();
        return std::nullopt;
    }
    const auto& row = depth::catalogue::depth_models()[0];
    rd::DepthHandOff hand_off;
    std::optional<gpu::SubmissionIndex> kick;
    rd::DepthFrame kicked;
    std::deque<gpu::SubmissionIndex> in_flight;
    Figures figures;
    std::uint64_t frame = 0;
    std::int64_t shown_time = -1, kicked_time = -1;
    bool due = false;
    const auto start = Clock::now();
    while (figures.shown < kPictures) {
        const auto frame_start = start + frame * kDisplayFrame;
        std::this_thread::sleep_until(frame_start);
        // A new picture every other display frame, when it is due and decoded in time.
        if (Clock::now() >= start + figures.shown * kPicture) {
            auto next = video::decoder_next_frame(**backend);
            if (!next || std::holds_alternative<video::EndOfStream>(*next)) break;
            if (auto* picture = std::get_if<ffmpeg_util::DecodedFrame>(&*next)) {
                shown_time = picture->timestamp.count();
                pipeline->upload_picture(std::make_shared<const ffmpeg_util::DecodedFrame>(std::move(*picture)));
                ++figures.shown;
            }
        }
        if (kick) {
            if (auto input = pipeline->take_model_input(*kick)) {
                kicked.size = input->size;
                kicked.values = std::move(input->values);
                link->store_frame(std::move(kicked));
                kick.reset();
            }
        }
        if (frame++ % std::max(shared->timing.stride.load(), 1u) == 0) due = true;
        if (due && !kick && shown_time != kicked_time) {
            due = false;
            kicked_time = shown_time;
            pipeline->request_depth_input({.frame_key = static_cast<std::uint64_t>(shown_time), .input_size = kSize,
                                           .mean = row.mean, .deviation = row.std});
            auto encoder = device.create_command_encoder({.label = "depth-preprocess-kick"});
            if (encoder && pipeline->depth_driven_frame_step(*encoder))
                if (auto commands = encoder->finish()) {
                    kicked = {.generation = shared->generation.load(), .presentation_time = shown_time, .size = kSize};
                    kick = queue.submit(std::move(*commands));
                }
        }
        while (auto result = link->take_result()) {
            ++figures.depth_maps;
            hand_off.push(std::move(*result), shared->generation.load());
        }
        if (const rd::DepthResult* result = hand_off.swap(shown_time)) {
            pipeline->install_depth_map(*result->depth_map, result->size, result->size, false);
            ++figures.fresh;
        }
        if (!pipeline->take_inputs_changed()) continue;  // nothing new to draw this display frame
        auto encoder = device.create_command_encoder({.label = "bench-frame"});
        if (!encoder) continue;
        pipeline->process_frame(*encoder, nullptr, &*view);
        if (auto commands = encoder->finish()) in_flight.push_back(queue.submit(std::move(*commands)));
        if (in_flight.size() > 2) {
            (void)device.queue().wait(in_flight.front(), std::chrono::seconds(30));
            in_flight.pop_front();
        }
    }
    if (!in_flight.empty()) (void)device.queue().wait(in_flight.back(), std::chrono::seconds(30));
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    link->stop = true;
    link->frame_signal.notify_all();
    worker->join();
    return figures;
}

void BM_FlatClipWithLiveDepth(benchmark::State& state) {
    const std::string clip = bench_clip();
    const fs::path model = fs::temp_directory_path() / "nuvra-bench-depth-model.onnx";
    std::string error;
    auto gpu = bench::open_bench_device(error);
    if (clip.empty() || !gpu || !depth::testing::make_depth_model(model)) {
        state.SkipWithError(clip.empty() ? "could not make the clip with ffmpeg" : !gpu ? error.c_str() : "could not make the model");
        return;
    }
    Figures total;
    for (auto _ : state) {
        const auto figures = play(gpu->device, clip, model, error);
        if (!figures) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(figures->seconds);
        total.seconds += figures->seconds, total.shown += figures->shown;
        total.depth_maps += figures->depth_maps, total.fresh += figures->fresh;
    }
    state.counters["depth_fps"] = static_cast<double>(total.depth_maps) / total.seconds;
    state.counters["shown_fps"] = static_cast<double>(total.shown) / total.seconds;
    state.counters["fresh_share"] = static_cast<double>(total.fresh) / static_cast<double>(std::max<std::uint64_t>(total.shown, 1));
    state.SetLabel(gpu->device.adapter_info().name);
}
BENCHMARK(BM_FlatClipWithLiveDepth)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The worker alone: 518 x 518 inputs handed over as fast as it takes them, for 5 s; its depth
// maps per second (model run, normalisation, uncropping and the guide picture).
void BM_WorkerDepthRate(benchmark::State& state) {
    const fs::path model = fs::temp_directory_path() / "nuvra-bench-depth-model.onnx";
    if (!depth::testing::make_depth_model(model)) {
        state.SkipWithError("could not make the model");
        return;
    }
    double maps = 0, seconds = 0;
    for (auto _ : state) {
        auto link = std::make_shared<rd::DepthWorkerLink>();
        auto shared = std::make_shared<rd::DepthShared>();
        shared->wish.video_size = kSize;
        auto worker = rd::start_depth_worker(link, shared, std::make_shared<FileBackend>(model));
        if (!worker) {
            state.SkipWithError(worker.error().text().c_str());
            return;
        }
        const std::vector<float> input(std::size_t{3} * kSize * kSize, 0.25f);
        link->store_frame({.size = kSize, .values = input});
        for (int i = 0; i < 600 && !link->take_result(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = Clock::now();
        std::uint64_t count = 0;
        std::int64_t pts = 0;
        while (Clock::now() - start < std::chrono::seconds(5)) {
            bool empty;
            {
                std::lock_guard lock(link->frame_mutex);
                empty = !link->frame_slot;
            }
            if (empty) link->store_frame({.generation = shared->generation.load(), .presentation_time = ++pts, .size = kSize, .values = input});
            if (link->take_result()) ++count;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        maps += static_cast<double>(count), seconds += elapsed;
        link->stop = true;
        link->frame_signal.notify_all();
        worker->join();
    }
    state.counters["depth_fps"] = maps / seconds;
}
BENCHMARK(BM_WorkerDepthRate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
