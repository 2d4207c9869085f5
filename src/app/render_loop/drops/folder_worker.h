// The file inbox's folder workers: the listing of the open file's folder around it
// ("folder-browse"), which lets a single opened file step to its neighbours, and the step to the
// nearest sibling folder that holds media ("folder-step"). One worker at a time; its result waits
// in a slot that the render loop looks at once per frame. Log target nuvra::app::file_inbox.
// The worker object belongs to the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/shared_slot.h"
#include "core/thread.h"

namespace nuvra::app::render_loop::drops {

// The open file's folder listed around it: media files in natural name order, the open file always
// among them. Tagged with the open it was asked for, so a later open makes it stale.
struct FolderListing {
    std::string around;           // the open file's locator as it was handed to the worker
    std::string file;             // the same made absolute, as it stands in `paths`
    std::uint64_t generation = 0;  // the open request it belongs to
    std::int8_t direction = 0;     // the entry step that asked for it
    std::vector<std::string> paths;
};

// The media of the sibling folder stepped to, to become the new playlist.
struct FolderStep {
    std::vector<std::string> paths;
};

using FolderResult = std::variant<FolderListing, FolderStep>;

// What a listing that came back means for the file open now: stale when another file is open or
// a later open was asked for (its generation is not the newest), no neighbour when it holds only
// the open file, else it becomes the list. `open_locator` is none while nothing is open.
enum class ListingFit : std::uint8_t { Stale, NoNeighbour, Fits };
ListingFit listing_fit(const FolderListing& listing, const std::optional<std::string>& open_locator,
                       std::uint64_t latest_open);

// The bodies, on the caller's thread.
// The folder of `file` listed (absolute paths, natural order of their names), `file` appended when
// the listing does not hold it.
FolderListing list_folder_around(const std::string& file, std::uint64_t generation, std::int8_t direction);
// The media of the nearest sibling folder of `file`'s folder in `direction` (negative previous,
// else next), trying the others in turn with wrap-around; empty when none holds media.
std::vector<std::string> step_to_neighbour_folder(const std::string& file, std::int8_t direction);

class FolderWorker {
public:
    // A worker was started and has not delivered or ended yet.
    bool is_running() const { return running_ && running_->load(); }
    // Starts "folder-browse"; an error (also logged) when the thread cannot start.
    Result<void> start_listing(std::string file, std::uint64_t generation, std::int8_t direction);
    // Starts "folder-step"; an error (also logged) when the thread cannot start.
    Result<void> start_step(std::string file, std::int8_t direction);
    // The finished result, once.
    std::optional<FolderResult> take() { return slot_->take(); }

    // Tests: no thread can be started.
    void refuse_threads_for_tests() { refuse_threads_ = true; }

private:
    Result<void> start(std::string name, std::move_only_function<FolderResult()> body);

    std::shared_ptr<LockedOptional<FolderResult>> slot_ = std::make_shared<LockedOptional<FolderResult>>();
    std::shared_ptr<std::atomic<bool>> running_;
    NamedThread thread_;
    bool refuse_threads_ = false;
};

}  // namespace nuvra::app::render_loop::drops
