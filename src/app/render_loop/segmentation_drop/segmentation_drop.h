// The read of a volume file dropped on a shown scan, on the thread "segmentation-drop": the file
// read as a segmentation against the scan's grid. One read is outstanding at a time; a newer drop
// replaces it, and the result of the read it replaced is never handed out. The worker object
// belongs to the render thread; its threads touch only the result slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/shared_slot.h"
#include "core/thread.h"
#include "input/volume/segmentation.h"

namespace nuvra::app::render_loop::segmentation_drop {

struct DroppedRead {
    std::string locator;  // the dropped file as it was handed in
    std::uint64_t request = 0;
    // A segmentation on the scan's grid, nothing for another scan, or why the file was unreadable.
    std::expected<std::optional<input::volume::Segmentation>, input::volume::VolumeError> outcome;
};

class SegmentationDrop {
public:
    SegmentationDrop() = default;
    SegmentationDrop(const SegmentationDrop&) = delete;
    SegmentationDrop& operator=(const SegmentationDrop&) = delete;
    ~SegmentationDrop();  // waits for the reads still running

    // Starts reading `locator` against the scan's grid; an earlier read still running is replaced.
    // An error (also logged) when the thread cannot start; the earlier read stays replaced.
    Result<void> start(std::string locator, std::array<std::uint32_t, 3> dims, const std::array<double, 16>& index_to_patient);
    // The newest read's result, once it has come.
    std::optional<DroppedRead> take();

    // Tests: no thread can be started.
    void refuse_threads_for_tests() { refuse_threads_ = true; }

private:
    struct Read {
        NamedThread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_finished();

    std::shared_ptr<LockedOptional<DroppedRead>> slot_ = std::make_shared<LockedOptional<DroppedRead>>();  // the newest read's
    std::vector<Read> reads_;  // the newest last; earlier ones run on to their end unheard
    std::uint64_t latest_ = 0;
    bool refuse_threads_ = false;
};

}  // namespace nuvra::app::render_loop::segmentation_drop
