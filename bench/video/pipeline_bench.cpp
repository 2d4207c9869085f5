// 300 pictures of a 3840x1080 H.264 side-by-side clip decoded and drawn by the video pipeline as
// a red-cyan (Dubois) anaglyph on the GPU device (the CPU Vulkan device where the machine has no
// GPU), against `ffmpeg -i clip -vf stereo3d=sbsl:arcd -f null -` on the same file. Each
// iteration times both in turn; the counters give both times and their ratio (ours / ffmpeg's).
// The clip is made with the ffmpeg tool on first run, or taken from NUVRA_BENCH_SBS_VIDEO.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include "decode_count.h"
#include "gpu_target.h"
#include "video/pipeline/pipeline.h"

extern char** environ;

namespace {

using namespace nuvra;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 3840, kHeight = 1080;
constexpr std::uint64_t kPictures = 300;

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool started = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string bench_clip() {
    if (const char* given = std::getenv("NUVRA_BENCH_SBS_VIDEO")) return given;
    const auto path = std::filesystem::temp_directory_path() / "nuvra-bench-3840x1080-sbs-h264.mkv";
    if (std::filesystem::exists(path)) return path.string();
    if (!run({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x1080:r=30:d=10", "-c:v", "libx264",
              "-preset", "veryfast", "-pix_fmt", "yuv420p", "-metadata:s:v", "stereo_mode=left_right", path.string()}))
        return {};
    return path.string();
}

// The clip through decode and the pipeline; the time until the last frame's GPU work is done.
std::optional<double> run_pipeline(gpu::Device& device, const std::string& clip, std::string& error) {
    const auto start = Clock::now();
    const video::pipeline::GatedQueue queue(device.queue());
    using namespace video::pipeline;
    auto pipeline = VideoPipeline::build(device, queue, {.source = {kWidth, kHeight}, .output = {kWidth / 2, kHeight},
                                                         .colour_size = {kWidth, kHeight}, .output_mode = OutputMode::Anaglyph});
    if (!pipeline) {
        error = pipeline.error().message;
        return std::nullopt;
    }
    pipeline->prepare_for_source({.kind = SourceDescription::Kind::Video, .frame = {kWidth, kHeight}}, {kWidth / 2, kHeight});
    pipeline->set_view_mode(ViewMode::SbsFull);
    pipeline->apply_depth_settings({});
    pipeline->set_output_options(settings::AnaglyphPreset::RedCyanDubois, settings::InterleavedMode::Row);
    auto target = device.create_texture({.label = "bench-output", .size = {kWidth / 2, kHeight, 1},
                                         .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc});
    if (!target) {
        error = target.error().message;
        return std::nullopt;
    }
    auto view = target->create_view();
    std::deque<gpu::SubmissionIndex> frames;
    const auto count = bench::decode_file(clip, pipeline->frame_pool(), [&](ffmpeg_util::DecodedFrame&& picture) {
        pipeline->upload_picture(std::make_shared<const ffmpeg_util::DecodedFrame>(std::move(picture)));
        auto encoder = device.create_command_encoder({.label = "bench-frame"});
        if (!encoder) return;
        pipeline->process_frame(*encoder, nullptr, &*view);
        auto commands = encoder->finish();
        if (!commands) return;
        frames.push_back(queue.submit(std::move(*commands)));
        if (frames.size() > 2) {  // two frames in flight, as a swap chain allows
            (void)device.queue().wait(frames.front(), std::chrono::seconds(30));
            frames.pop_front();
        }
    }, kPictures);
    if (!frames.empty()) (void)device.queue().wait(frames.back(), std::chrono::seconds(30));
    if (!count.error.empty() || count.pictures != kPictures) {
        error = count.error.empty() ? "the clip is too short" : count.error;
        return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_AnaglyphAgainstFfmpegStereo3d(benchmark::State& state) {
    const std::string clip = bench_clip();
    std::string error;
    auto gpu = bench::open_bench_device(error);
    if (clip.empty() || !gpu) {
        state.SkipWithError(clip.empty() ? "could not make the 3840x1080 clip with ffmpeg" : error.c_str());
        return;
    }
    double ours_total = 0, theirs_total = 0;
    for (auto _ : state) {
        const auto ours = run_pipeline(gpu->device, clip, error);
        if (!ours) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto start = Clock::now();
        if (!run({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", clip, "-frames:v", std::to_string(kPictures), "-vf",
                  "stereo3d=sbsl:arcd", "-f", "null", "-"})) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(*ours);
        ours_total += *ours;
        theirs_total += theirs;
    }
    state.counters["ours_s"] = ours_total / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = theirs_total / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours_total / theirs_total;
    state.SetLabel(gpu->device.adapter_info().name);
}
BENCHMARK(BM_AnaglyphAgainstFfmpegStereo3d)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
