// The GPU stage timer on the CPU Vulkan device: passes beyond the capacity run untimed, a frame
// with every read-back buffer in flight is not timed (the timer never waits), and the newest
// finished frame gives the results.
#include "gpu/stage_timer.h"
#include "gpu_fixture.h"

namespace nuvra::gpu::test {
namespace {

class StageTimerTest : public GpuTest {
protected:
    // One frame of `passes` empty compute passes, each timed when the timer lets it; submitted.
    std::size_t frame(GpuStageTimer& timer, int passes) {
        timer.begin_frame();
        auto encoder = value(device().create_command_encoder());
        std::size_t timed = 0;
        for (int i = 0; i < passes; ++i) {
            auto writes = timer.time_pass("pass-" + std::to_string(i));
            timed += writes.has_value();
            ComputePass pass = encoder.begin_compute_pass({.label = "stage", .timestamp_writes = writes});
            pass.end();
        }
        timer.resolve(encoder);
        auto commands = encoder.finish();
        EXPECT_TRUE(commands);
        device().queue().submit(std::move(*commands));
        timer.request_readback(device().queue());
        return timed;
    }
    void wait_idle() { ASSERT_TRUE(device().queue().wait(device().queue().last_submitted(), std::chrono::seconds(20))); }
};

TEST_F(StageTimerTest, TimesUpToItsCapacityAndSkipsFramesWhileTheRingIsFull) {
    GpuStageTimer timer = GpuStageTimer::create(device(), 48);
    ASSERT_NE(timer.state(), GpuStageTimer::State::Unavailable);
    EXPECT_FALSE(timer.results_frame());

    EXPECT_EQ(frame(timer, 50), 48u);
    wait_idle();
    timer.collect(device().queue());
    ASSERT_EQ(timer.results_frame(), std::optional<std::uint64_t>(0));
    ASSERT_EQ(timer.results().size(), 48u);
    EXPECT_EQ(timer.results().front().label, "pass-0");
    EXPECT_EQ(timer.results().back().label, "pass-47");
    for (const auto& stage : timer.results()) EXPECT_GE(stage.ms, 0.0f);

    // Three frames fill the ring; the fourth, with nothing collected yet, is not timed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(timer, 1), 1u);
    timer.begin_frame();
    EXPECT_EQ(timer.pass_timer(), nullptr);  // code that times its own passes runs them untimed too
    EXPECT_EQ(frame(timer, 2), 0u);
    EXPECT_EQ(timer.results_frame(), std::optional<std::uint64_t>(0));  // nothing read before collecting
    wait_idle();
    timer.collect(device().queue());
    EXPECT_EQ(timer.results_frame(), std::optional<std::uint64_t>(3));
    ASSERT_EQ(timer.results().size(), 1u);
    EXPECT_EQ(frame(timer, 1), 1u);  // the ring is free again
    timer.begin_frame();
    EXPECT_NE(timer.pass_timer(), nullptr);
}

TEST(StageTimerSummary, PassesThatShareALabelAddUpInFirstSeenOrder) {
    using T = GpuStageTimer::StageTime;
    const std::vector<T> times{{"sharpen", 0.5f}, {"output", 1.0f}, {"sharpen", 0.25f}, {"mesh-warp", 2.0f}};
    EXPECT_EQ(summarize_gpu_pass_times(times), (std::vector<T>{{"sharpen", 0.75f}, {"output", 1.0f}, {"mesh-warp", 2.0f}}));
    EXPECT_TRUE(summarize_gpu_pass_times({}).empty());
}

TEST(GpuPassTimeHold, PassesOfSomeFramesStayInTheirPlaceForAWhile) {
    using namespace std::chrono_literals;
    using T = GpuStageTimer::StageTime;
    const auto start = std::chrono::steady_clock::time_point{} + 100s;
    std::vector<HeldStageTime> held;
    const auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& h : held) out.push_back(h.label);
        return out;
    };
    const std::vector<T> plain{{"yuv-to-rgb", 1}, {"mesh-warp", 2}, {"output", 3}};
    const std::vector<T> refined{{"yuv-to-rgb", 1}, {"motion", 4}, {"edge-inset", 5}, {"mesh-warp", 2.5f}, {"output", 3}};
    hold_gpu_pass_times(held, plain, start, 5s);
    hold_gpu_pass_times(held, refined, start + 1s, 5s);
    EXPECT_EQ(labels(), (std::vector<std::string>{"yuv-to-rgb", "motion", "edge-inset", "mesh-warp", "output"}));
    // Frames without the refinement keep its last times and update the rest.
    hold_gpu_pass_times(held, plain, start + 5s, 5s);
    ASSERT_EQ(held.size(), 5u);
    EXPECT_EQ(held[1].ms, 4.0f);
    EXPECT_EQ(held[3].ms, 2.0f);
    // Unseen for longer than the hold, they leave.
    hold_gpu_pass_times(held, plain, start + 7s, 5s);
    EXPECT_EQ(labels(), (std::vector<std::string>{"yuv-to-rgb", "mesh-warp", "output"}));
}

}  // namespace
}  // namespace nuvra::gpu::test
