// The shared ring on the CPU Vulkan device with the Katanga publisher as its consumer, and a
// separate process reading the published frames from shared memory.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu_fixture.h"
#include "native/display/katanga.h"
#include "support/xvfb_session.h"

namespace nuvra::native::display {
namespace {

using namespace std::chrono_literals;
using gpu::test::GpuTest;

class KatangaTest : public GpuTest {
protected:
    std::string mapping = "/nuvra-test-katanga-" + std::to_string(getpid());
    std::string ready = "/nuvra-test-katanga-ready-" + std::to_string(getpid());
    void TearDown() override {
        shm_unlink(mapping.c_str());
        sem_unlink(ready.c_str());
    }

    // Fills the slot's left half with `left` and its right half with `right` (BGRA bytes).
    void paint(const SharedSbsRing::Slot& slot, std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> left,
               std::array<std::uint8_t, 4> right) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                std::copy_n((x < width / 2 ? left : right).begin(), 4, bytes.begin() + (y * width + x) * 4);
        gpu::Queue queue = device().queue();
        queue.write_texture({.texture = &slot.texture}, std::as_bytes(std::span(bytes)), {.bytes_per_row = width * 4},
                            {width, height, 1});
        auto encoder = gpu::test::value(device().create_command_encoder({.label = "ring-frame"}));
        queue.submit(gpu::test::value(encoder.finish()));
    }
};

TEST_F(KatangaTest, AnotherProcessReadsTheFramesThroughSharedMemory) {
    constexpr std::uint32_t kWidth = 64, kHeight = 32;
    auto made = SharedSbsRing::create(device(), kWidth, kHeight, gpu::Format::Bgra8Unorm);
    ASSERT_TRUE(made) << made.error().text();
    SharedSbsRing& ring = *made;
    auto consumer = ring.take_consumer();
    ASSERT_TRUE(consumer);
    EXPECT_FALSE(ring.take_consumer());  // one consumer per ring
    EXPECT_FALSE(consumer->poll());      // nothing published yet

    auto started = KatangaPublisher::start({.ring = std::move(*consumer),
                                              .device = &device(),
                                              .queue = gpu::queue_gate::GatedQueue(device().queue()),
                                              .eye_width = kWidth / 2,
                                              .eye_height = kHeight,
                                              .mapping_name = mapping,
                                              .frame_ready_name = ready});
    ASSERT_TRUE(started) << started.error().text();
    std::optional<KatangaPublisher> publisher(std::move(*started));

    test::ChildProcess viewer(KATANGA_CONSUMER, {mapping, ready, "2", "20", "yellow", "blue"}, {});
    ASSERT_TRUE(viewer.started());
    const std::array<std::uint8_t, 4> yellow{0, 255, 255, 255}, blue{255, 0, 0, 255};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<int> exit;
    while (!(exit = viewer.wait_exit(50ms)) && std::chrono::steady_clock::now() < deadline)
        if (auto slot = ring.begin_frame()) {
            paint(*slot, kWidth, kHeight, yellow, blue);
            ASSERT_TRUE(ring.publish(slot->index, device().queue()));
        }
    EXPECT_EQ(exit, std::optional<int>(0));
    EXPECT_GE(publisher->frames_published(), 2u);
    publisher.reset();  // joins the thread before the drain
    ring.release(device().queue());
}

TEST_F(KatangaTest, MappingOfAnotherModeIsTightenedAndReused) {
    // The viewer made the mapping first (too wide a mode): the publisher opens it and makes it
    // its owner's alone.
    const int fd = shm_open(mapping.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    auto ring = SharedSbsRing::create(device(), 8, 8, gpu::Format::Rgba8Unorm);
    ASSERT_TRUE(ring) << ring.error().text();
    auto publisher = KatangaPublisher::start({.ring = *ring->take_consumer(),
                                              .device = &device(),
                                              .queue = gpu::queue_gate::GatedQueue(device().queue()),
                                              .eye_width = 4,
                                              .eye_height = 8,
                                              .mapping_name = mapping,
                                              .frame_ready_name = ready});
    ASSERT_TRUE(publisher) << publisher.error().text();
    struct stat facts {};
    const int again = shm_open(mapping.c_str(), O_RDONLY, 0);
    ASSERT_GE(again, 0);
    fstat(again, &facts);
    close(again);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(facts.st_size), katanga::mapping_bytes(8, 8));
}

}  // namespace
}  // namespace nuvra::native::display
