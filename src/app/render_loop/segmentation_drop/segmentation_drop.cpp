#include "app/render_loop/segmentation_drop/segmentation_drop.h"

#include <algorithm>
#include <filesystem>

#include "logging/logging.h"

namespace nuvra::app::render_loop::segmentation_drop {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

SegmentationDrop::~SegmentationDrop() {
    for (Read& read : reads_)
        if (read.thread.joinable()) read.thread.join();
}

void SegmentationDrop::reap_finished() {
    std::erase_if(reads_, [](Read& read) {
        if (!read.done->load()) return false;
        if (read.thread.joinable()) read.thread.join();
        return true;
    });
}

Result<void> SegmentationDrop::start(std::string locator, std::array<std::uint32_t, 3> dims,
                                     const std::array<double, 16>& index_to_patient) {
    reap_finished();
    const std::uint64_t request = ++latest_;
    // Each read has a slot of its own: an earlier read that ends late can never overwrite this one.
    slot_ = std::make_shared<LockedOptional<DroppedRead>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    Result<NamedThread> thread =
        refuse_threads_ ? fail("Resource temporarily unavailable")
                        : NamedThread::start("segmentation-drop", [slot = slot_, done, locator, request, dims, index_to_patient] {
                              DroppedRead read{.locator = locator, .request = request,
                                               .outcome = input::volume::read_dropped_segmentation(
                                                   std::filesystem::path(locator), dims, index_to_patient)};
                              slot->set(std::move(read));
                              done->store(true);
                          });
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "volume: no thread to read a dropped file on: {}", thread.error().text());
        return std::unexpected(thread.error());
    }
    reads_.push_back({std::move(*thread), std::move(done)});
    return {};
}

std::optional<DroppedRead> SegmentationDrop::take() {
    return slot_->take();
}

}  // namespace nuvra::app::render_loop::segmentation_drop
