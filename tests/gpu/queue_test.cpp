// Completion waits: a wait says whether the GPU finished a submission in time.
#include <chrono>

#include "gpu/completion.h"
#include "gpu_fixture.h"

namespace nuvra::gpu::test {
namespace {

using QueueTest = GpuTest;

TEST_F(QueueTest, ACompletionWaitIsTrueAfterItsSubmitAndFalseOnTimeOut) {
    auto fence = create_completion_fence(device());
    ASSERT_TRUE(fence);
    Queue queue = device().queue();
    auto encoder = value(device().create_command_encoder({.label = "completion"}));
    queue.submit(value(encoder.finish()));
    ASSERT_TRUE(signal_completion_fence(*fence, queue, 1));
    EXPECT_TRUE(wait_on_completion_event(*fence, 1, 5));
    EXPECT_TRUE(wait_on_completion_event(*fence, 1, 0));  // already reached: at once
    EXPECT_EQ(fence->completed_value(), 1u);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_on_completion_event(*fence, 2, 0));  // never signalled: one look
    EXPECT_FALSE(wait_on_completion_event(*fence, 2, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

}  // namespace
}  // namespace nuvra::gpu::test
