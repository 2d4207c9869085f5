// The drive-wait detector: how long playback of a file has not moved, and whether reads of its
// medium time out, so that the UI can say that the drive is too slow or does not answer and
// offer to try again. It runs every frame while a file plays (not while paused). Pure: the time
// and the reader's counters are handed in. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/media_time.h"
#include "input/resilient_file/resilient_file.h"

namespace nuvra::app::render_loop::ui_pass {

using DriveClock = std::chrono::steady_clock;

enum class DriveState : std::uint8_t { TooSlow = 0, NotAnswering = 1, None = 2 };

struct DriveWaitFrame {
    bool is_playing_file = false;  // a file plays, not paused
    MediaTime position{};
    std::optional<std::filesystem::path> path;  // the current item's file
    DriveClock::time_point now{};
};

using FindReaderEntry =
    std::function<std::shared_ptr<input::resilient_file::SharedFileEntry>(const std::filesystem::path&)>;

class DriveWaitTracker {
public:
    // One frame; logs "drive wait: playback held up by ..." when the state changes to a wait.
    void update(const DriveWaitFrame& frame, const FindReaderEntry& find_entry);
    DriveState state() const { return state_; }
    bool is_waiting() const { return state_ != DriveState::None; }
    // Asks the watched file's readers to open it again; false without a reader.
    bool request_reopen();
    const std::optional<std::filesystem::path>& locator() const { return locator_; }

private:
    void watch(const std::filesystem::path& path, const FindReaderEntry& find_entry);
    std::uint64_t timed_out_reads() const;
    void on_held_up(DriveClock::time_point now);
    void on_moving(DriveClock::time_point now);

    std::optional<std::filesystem::path> locator_;
    DriveClock::duration accumulated{};
    std::optional<DriveClock::time_point> began_, last_tick_, moving_since_;
    std::uint64_t timed_out_at_start_ = 0;
    DriveState state_ = DriveState::None;
    std::optional<MediaTime> last_position_;
    DriveClock::time_point position_since_{};
    std::shared_ptr<input::resilient_file::SharedFileEntry> reader_;
    DriveState last_logged_ = DriveState::None;
    bool logged_ = false;
};

}  // namespace nuvra::app::render_loop::ui_pass
