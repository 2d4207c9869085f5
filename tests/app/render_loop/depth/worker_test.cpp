// The depth worker against a stand-in estimator whose output and timings the test chooses: stale
// frames are dropped, the map's range follows the values, the stride follows the model's time,
// estimators are served from the cache, and a still gets its whole-picture map, then fine depth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/render_loop/depth/pacing.h"
#include "app/render_loop/depth/residency.h"
#include "depth/catalogue/depth_models.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::depth {
namespace {

using namespace std::chrono_literals;
namespace cat = nuvra::depth::catalogue;

// Output: a ramp from `low` to `high` over the map; the run takes `run_ms` by its own account.
struct Script {
    std::atomic<float> low{0}, high{10};
    std::atomic<float> run_ms{5};
    std::atomic<int> builds{0}, runs{0};
    std::atomic<bool> has_file{true}, has_runtime{true}, build_fails{false};
    std::atomic<int> downloads{0};
};

class FakeEstimator final : public Estimator {
public:
    FakeEstimator(std::shared_ptr<Script> script, std::uint32_t size) : script_(std::move(script)), size_(size) {}
    DepthResultOf<nuvra::depth::RunTimings> run(std::span<const float>, std::vector<float>& output) override {
        const std::size_t count = std::size_t{size_} * size_;
        output.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            output[i] = script_->low + (script_->high - script_->low) * static_cast<float>(i) / static_cast<float>(count - 1);
        ++script_->runs;
        return nuvra::depth::RunTimings{.run_ms = script_->run_ms.load()};
    }
    void resize(std::uint32_t size) override { size_ = size; }
    std::string input_name() const override { return "image"; }
    std::string input_type() const override { return "f32"; }
    std::string output_type() const override { return "f32"; }

private:
    std::shared_ptr<Script> script_;
    std::uint32_t size_;
};

class FakeBackend final : public EstimatorBackend {
public:
    explicit FakeBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    bool runtime_available() override { return script_->has_runtime; }
    DepthResultOf<std::optional<std::filesystem::path>> ensure_model_file(const cat::ModelFile& file) override {
        if (!script_->has_file) return std::optional<std::filesystem::path>();
        return std::optional(std::filesystem::path("/models") / file.id);
    }
    DepthResultOf<std::filesystem::path> model_file_path(std::string_view id) override { return std::filesystem::path(id); }
    DepthResultOf<std::pair<std::string, std::string>> create_device() override { return std::pair("Fake", "fake:0001"); }
    // A card with room for several models, so that older estimators may stay open.
    std::optional<MemoryFigures> query_memory() override { return MemoryFigures{.budget = 16ull << 30, .current_usage = 1ull << 30}; }
    DepthResultOf<std::unique_ptr<Estimator>> build(const cat::DepthModelEntry&, std::uint32_t size,
                                                    const std::filesystem::path&) override {
        if (script_->build_fails) return std::unexpected(DepthError::onnx_runtime("commit_from_file", "bad graph"));
        ++script_->builds;
        return std::make_unique<FakeEstimator>(script_, size);
    }
    // A transfer thread that ends without sending its outcome.
    Result<void> start_download(nuvra::depth::DownloadRequest request) override {
        ++script_->downloads;
        std::thread([request = std::move(request)]() mutable { request.outcome = Sender<nuvra::depth::DownloadOutcome>(nullptr); }).detach();
        return {};
    }

private:
    std::shared_ptr<Script> script_;
};

// The worker on its thread with a fresh link and shared state; model row 0 at 16 x 16.
class DepthWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static test::TempDir profile;
        ::setenv("NUVRA_PROFILE_DIR", profile.path().c_str(), 1);
    }
    void SetUp() override {
        shared->wish.video_model = 0;
        shared->wish.video_size = 252;
        worker = std::thread([this] { depth_worker(*link, *shared, backend); });
    }
    void TearDown() override {
        link->stop = true;
        link->frame_signal.notify_all();
        worker.join();
    }
    DepthFrame frame(std::int64_t pts, std::uint32_t size = 252) const {
        return DepthFrame{.generation = shared->generation.load(), .presentation_time = pts, .size = size,
                          .values = std::vector<float>(std::size_t{3} * size * size, 0.0f)};
    }
    std::optional<DepthResult> wait_result(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto result = link->take_result()) return result;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
    bool has_still_outcome() {
        std::lock_guard lock(link->still_mutex);
        return link->still_slot.has_value();
    }
    template <class Condition>
    static bool eventually(Condition condition, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    FakeBackend backend{script};
    std::shared_ptr<DepthWorkerLink> link = std::make_shared<DepthWorkerLink>();
    std::shared_ptr<DepthShared> shared = std::make_shared<DepthShared>();
    std::thread worker;
};

TEST_F(DepthWorkerTest, AFirstFrameBuildsTheEstimatorAndItsMapSpansTheValues) {
    link->store_frame(frame(1000));
    const auto result = wait_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size, 252u);
    EXPECT_EQ(result->presentation_time, 1000);
    ASSERT_TRUE(result->range);
    // A first map of values 0..10: its 8-bit range lies at the 0.5 % and 99.5 % points.
    EXPECT_NEAR(result->range->lo, 0.05f, 0.06f);
    EXPECT_NEAR(result->range->hi, 9.95f, 0.06f);
    ASSERT_EQ(result->depth_map->size(), 252u * 252u);
    EXPECT_EQ(result->depth_map->front(), 0);
    EXPECT_EQ(result->depth_map->back(), 255);
    ASSERT_TRUE(result->guide);
    EXPECT_EQ((*result->guide)[0], 128);  // input 0.0
    EXPECT_EQ(shared->active_estimator.load(), 252u);
    EXPECT_TRUE(shared->first_result_delivered.load());
    EXPECT_EQ(script->builds.load(), 1);
}

TEST_F(DepthWorkerTest, AFrameOfAnOlderGenerationIsDroppedWithItsDebugLine) {
    test::LogCapture log;
    link->store_frame(frame(0));
    ASSERT_TRUE(wait_result());
    const DepthFrame old = frame(40);
    ++shared->generation;  // a seek: frames made before it are stale
    link->store_frame(old);
    ASSERT_TRUE(eventually([&] { return log.has("worker: dropping stale work item (gen 0 != current 1)"); }))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(wait_result(100ms));
    EXPECT_EQ(script->runs.load(), 1);
    link->store_frame(frame(80));  // a frame of the new generation runs
    const auto result = wait_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->generation, 1u);
}

TEST_F(DepthWorkerTest, TheStrideFollowsTheModelsTime) {
    script->run_ms = 36;  // between two and three frames of a 60 Hz display (normalising adds a little)
    link->store_frame(frame(0));
    ASSERT_TRUE(wait_result());
    // The stride follows the time the frame really took: on a loaded machine the sleep overruns
    // into a fourth frame, and then four is right.
    const float cost = shared->timing.last_inference_ms.load() + shared->timing.last_normalize_ms.load();
    if (cost < 48.0f) {
        EXPECT_EQ(shared->timing.stride.load(), 3u) << cost << " ms";
    } else {
        EXPECT_GE(shared->timing.stride.load(), 3u) << cost << " ms";
    }
    EXPECT_EQ(shared->timing.frames_total.load(), 1u);
}

TEST_F(DepthWorkerTest, SwitchingBackToAModelIsServedFromTheCacheAndStartsANewGeneration) {
    test::LogCapture log;
    shared->wish.video_size = 518;  // both models have a known need at 518: one may stay beside the other
    link->store_frame(frame(0, 518));
    ASSERT_TRUE(wait_result());
    shared->wish.video_model = 2;
    link->store_frame(frame(1, 518));
    ASSERT_TRUE(eventually([&] { return script->builds.load() == 2; }));
    link->store_frame(frame(2, 518));  // of the generation the new estimator started
    ASSERT_TRUE(wait_result());
    const std::uint64_t before = shared->generation.load();
    shared->wish.video_model = 0;
    ASSERT_TRUE(eventually([&] { return log.has("served from an open session - no rebuild"); }));
    EXPECT_EQ(script->builds.load(), 2);
    EXPECT_EQ(shared->generation.load(), before + 1);
    const auto residency = shared->residency();
    ASSERT_EQ(residency.resident.size(), 2u);
    EXPECT_EQ(residency.resident[0].first, cat::depth_models()[0].id);
}

TEST_F(DepthWorkerTest, AStillGetsItsWholePictureMapThenFineDepth) {
    shared->still_source = true;
    shared->wish.stills_size = 252;
    DepthFrame whole = frame(0);
    whole.still = StillPass{.kind = 2, .still_id = 7};
    link->store_frame(std::move(whole));
    ASSERT_TRUE(eventually([&] { return has_still_outcome(); }));
    auto outcome = link->take_still_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, StillDepthOutcome::Kind::WholePicture);
    EXPECT_EQ(outcome->whole_map->size(), 252u * 252u);

    for (std::uint32_t i = 0; i < 2; ++i) {
        DepthFrame tile = frame(0);
        tile.still = StillPass{.kind = 1, .still_id = 7, .tile = {i * 256, 0, 512}, .picture_width = 768,
                               .picture_height = 512, .cell = 1, .last_tile = i == 1};
        link->store_frame(std::move(tile));
        ASSERT_TRUE(eventually([&] { return script->runs.load() == static_cast<int>(2 + i); }));
    }
    ASSERT_TRUE(eventually([&] { return has_still_outcome(); }));
    outcome = link->take_still_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, StillDepthOutcome::Kind::FineImage);
    EXPECT_TRUE(outcome->is_final);
    ASSERT_TRUE(outcome->fine);
    EXPECT_EQ(outcome->fine->width, 768u);
    EXPECT_EQ(outcome->fine->height, 512u);
}

TEST_F(DepthWorkerTest, ATileWithoutItsStillsWholePictureFails) {
    shared->still_source = true;
    shared->wish.stills_size = 252;
    DepthFrame tile = frame(0);
    tile.still = StillPass{.kind = 1, .still_id = 9, .tile = {0, 0, 512}, .picture_width = 768, .picture_height = 512};
    link->store_frame(std::move(tile));
    ASSERT_TRUE(eventually([&] { return has_still_outcome(); }));
    EXPECT_EQ(link->take_still_outcome()->kind, StillDepthOutcome::Kind::Failed);
    EXPECT_EQ(shared->failed_still_id.load(), 9u);
}

TEST_F(DepthWorkerTest, WithoutTheRuntimeAMissingModelIsNotDownloaded) {
    script->has_file = false;
    script->has_runtime = false;
    link->store_frame(frame(0));
    ASSERT_TRUE(eventually([&] { return shared->status_valid.load(); }));
    EXPECT_EQ(shared->status_code.load(), static_cast<std::uint8_t>(ModelStatus::DownloadFailed));
    EXPECT_EQ(script->downloads.load(), 0);
}

TEST_F(DepthWorkerTest, ATransferThatEndsWithoutAnOutcomeIsADownloadFailure) {
    test::LogCapture log;
    script->has_file = false;
    link->store_frame(frame(0));
    ASSERT_TRUE(eventually([&] { return log.has("model transfer thread stopped without reporting an outcome"); }));
    EXPECT_EQ(script->downloads.load(), 1);
    EXPECT_TRUE(shared->download_dialog_shown.load());
    ASSERT_TRUE(eventually([&] { return shared->status_valid.load(); }));
    EXPECT_EQ(shared->status_code.load(), static_cast<std::uint8_t>(ModelStatus::DownloadFailed));
}

TEST_F(DepthWorkerTest, AnEstimatorThatFailsToStartIsReportedOnceAndTheWorkerWaits) {
    test::LogCapture log;
    script->build_fails = true;
    link->store_frame(frame(0));
    ASSERT_TRUE(eventually([&] { return log.has("depth estimator init: "); }));
    const auto failures = shared->take_start_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].model, cat::depth_models()[0].display_name);
    EXPECT_FALSE(shared->status_valid.load());  // a toast, not the unavailable notice
    EXPECT_FALSE(shared->estimator_preparing.load());
    // A retry builds again.
    script->build_fails = false;
    link->store_frame(frame(1));
    shared->retry_request = true;
    ASSERT_TRUE(eventually([&] { return script->builds.load() == 1; }));
}

}  // namespace
}  // namespace nuvra::app::render_loop::depth
