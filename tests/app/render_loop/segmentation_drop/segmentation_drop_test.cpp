// The dropped-segmentation worker: only the newest drop's read is handed out, and a thread that
// cannot start is logged and leaves nothing to take.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/render_loop/segmentation_drop/segmentation_drop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::segmentation_drop {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint32_t, 3> kDims{4, 1, 1};
constexpr std::array<double, 16> kGrid{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::optional<DroppedRead> wait_for(SegmentationDrop& worker) {
    for (int i = 0; i < 500; ++i) {
        if (auto read = worker.take()) return read;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(SegmentationDrop, ANewerDropReplacesTheReadBeforeIt) {
    test::TempDir dir;
    SegmentationDrop worker;
    // The first read ends before the second starts: its waiting result is never handed out.
    ASSERT_TRUE(worker.start((dir.path() / "first.nii").string(), kDims, kGrid));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(worker.start((dir.path() / "second.nii").string(), kDims, kGrid));
    auto read = wait_for(worker);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->locator, (dir.path() / "second.nii").string());
    EXPECT_FALSE(read->outcome);  // no such file
    // Two at once: whichever ends first, the newer one's result is the one that comes.
    ASSERT_TRUE(worker.start((dir.path() / "third.nii").string(), kDims, kGrid));
    ASSERT_TRUE(worker.start((dir.path() / "fourth.nii").string(), kDims, kGrid));
    read = wait_for(worker);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->locator, (dir.path() / "fourth.nii").string());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(worker.take());
}

TEST(SegmentationDrop, NoThreadIsLoggedAndLeavesNothingToTake) {
    test::LogCapture capture;
    SegmentationDrop worker;
    worker.refuse_threads_for_tests();
    EXPECT_FALSE(worker.start("/tmp/labels.nii", kDims, kGrid));
    EXPECT_EQ(capture.matching("volume: no thread to read a dropped file on: Resource temporarily unavailable").size(), 1u);
    EXPECT_FALSE(worker.take());
}

}  // namespace
}  // namespace nuvra::app::render_loop::segmentation_drop
