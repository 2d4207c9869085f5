// Render targets under memory pressure: the budget arithmetic, and a device that runs out of
// memory for large colour targets, so the pipeline retries smaller or keeps the failure.
#include <atomic>

#include "video/pipeline/internal/stages.h"
#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::video::pipeline {
namespace {

using internal::budgeted_size;
using internal::lowered_budget;

TEST(RenderTargetBudget, HalvesThePixelsDownToTheSmallestSize) {
    EXPECT_EQ(lowered_budget(3840ull * 2160, std::nullopt), 4'147'200u);
    EXPECT_EQ(budgeted_size({3840, 2160}, 4'147'200u), (PixelSize{2715, 1527}));
    EXPECT_EQ(lowered_budget(640ull * 480, std::nullopt), 230'400u);
    EXPECT_EQ(budgeted_size({640, 480}, 230'400u), (PixelSize{554, 415}));
    EXPECT_EQ(lowered_budget(640ull * 360, std::nullopt), std::nullopt);  // gives up
    EXPECT_EQ(lowered_budget(2'000'000, 500'000u), 500'000u);             // a held smaller budget stays
    EXPECT_EQ(budgeted_size({3840, 2160}, 2'073'600u), (PixelSize{1920, 1080}));
    EXPECT_EQ(budgeted_size({1, 1}, std::nullopt), (PixelSize{2, 2}));
}

TEST(RenderTargetBudget, EyesFollowThePackingAxis) {
    EXPECT_EQ(internal::eye_size_for(ViewMode::SbsHalf, {1921, 1080}), (PixelSize{960, 1080}));
    EXPECT_EQ(internal::eye_size_for(ViewMode::TbFull, {1920, 1081}), (PixelSize{1920, 540}));
    EXPECT_EQ(internal::eye_size_for(ViewMode::TwoD, {1920, 1080}), (PixelSize{1920, 1080}));
    EXPECT_EQ(internal::eye_size_for(ViewMode::SbsFull, {2, 8}), (PixelSize{1, 8}));
}

// A device that refuses colour targets above a pixel count, as a GPU out of memory does.
class TargetMemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log::init_logging();
        auto instance = gpu::Instance::create();
        ASSERT_TRUE(instance);
        for (const gpu::Adapter& adapter : instance->adapters()) {
            if (adapter.info().kind != gpu::AdapterKind::Cpu) continue;
            auto device = adapter.request_device({.refuse_allocation = [](std::string_view label, std::uint64_t bytes) {
                return label == "pipeline-color" && bytes > refused_above_.load();
            }});
            ASSERT_TRUE(device) << device.error().message;
            instance_ = new gpu::Instance(std::move(*instance));
            device_ = new gpu::Device(std::move(*device));
            return;
        }
        FAIL() << "no CPU Vulkan device";
    }
    static void TearDownTestSuite() {
        delete device_;
        delete instance_;
    }
    void SetUp() override { refused_above_ = UINT64_MAX; }

    VideoPipeline build() {
        auto pipeline = VideoPipeline::build(*device_, GatedQueue(device_->queue()),
                                             {.source = {64, 36}, .output = {64, 36}, .colour_size = {64, 36}, .depth_size = 16});
        EXPECT_TRUE(pipeline);
        return std::move(*pipeline);
    }

    static inline gpu::Instance* instance_ = nullptr;
    static inline gpu::Device* device_ = nullptr;
    static inline std::atomic<std::uint64_t> refused_above_{UINT64_MAX};
};

TEST_F(TargetMemoryTest, OutOfMemoryLowersTheBudgetAndRetries) {
    VideoPipeline pipeline = build();
    refused_above_ = 500'000ull * 8;  // Rgba16Float colour targets of more than 500,000 pixels fail
    pipeline.ensure_render_targets({.render = {1280, 720}});
    EXPECT_EQ(pipeline.pixel_budget(), 460'800u);
    EXPECT_EQ(pipeline.view_size(), (PixelSize{905, 509}));
    EXPECT_FALSE(pipeline.take_target_failure());

    // The budget stays: a second large request does not try the large size again.
    pipeline.ensure_render_targets({.render = {1920, 1080}});
    EXPECT_EQ(pipeline.view_size(), (PixelSize{905, 509}));
}

TEST_F(TargetMemoryTest, AtTheSmallestSizeTheFailureIsKept) {
    VideoPipeline pipeline = build();
    refused_above_ = 0;  // nothing fits
    pipeline.ensure_render_targets({.render = {1280, 720}});
    const auto failure = pipeline.take_target_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, "render targets");
    EXPECT_NE(failure->text.find("Out of Memory"), std::string::npos) << failure->text;
    EXPECT_EQ(pipeline.pixel_budget(), 230'400u);
    EXPECT_FALSE(pipeline.take_target_failure());  // taken once
}

}  // namespace
}  // namespace nuvra::video::pipeline
