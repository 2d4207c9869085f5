#include "app/render_loop/ui_pass/drive_wait.h"

#include "logging/logging.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr auto kStillFor = 1s;           // an unmoving position counts as held up after this
constexpr auto kWaitAfter = 4300ms;      // a hold-up this long is a drive wait
constexpr auto kRecoveredAfter = 1500ms;  // normal progress this long ends the wait

const char* state_name(DriveState state) {
    return state == DriveState::NotAnswering ? "drive not answering" : "drive too slow";
}

}  // namespace

void DriveWaitTracker::watch(const std::filesystem::path& path, const FindReaderEntry& find_entry) {
    const std::filesystem::path normal = path.lexically_normal();
    if (locator_ == normal) return;
    *this = DriveWaitTracker{};
    locator_ = normal;
    reader_ = find_entry ? find_entry(normal) : nullptr;
}

std::uint64_t DriveWaitTracker::timed_out_reads() const { return reader_ ? reader_->failed_reads.load() : 0; }

void DriveWaitTracker::on_held_up(DriveClock::time_point now) {
    moving_since_.reset();
    if (!began_) {
        began_ = now;
        timed_out_at_start_ = timed_out_reads();
    } else if (last_tick_) {
        accumulated += now - *last_tick_;
    }
    last_tick_ = now;
    const auto held = now - *began_;
    if (held < kWaitAfter) return;
    if (timed_out_reads() > timed_out_at_start_) state_ = DriveState::NotAnswering;
    else if (state_ == DriveState::None && 2 * accumulated >= held) state_ = DriveState::TooSlow;
}

void DriveWaitTracker::on_moving(DriveClock::time_point now) {
    if (state_ == DriveState::None) {
        began_.reset();
        last_tick_.reset();
        accumulated = {};
        return;
    }
    if (!moving_since_) moving_since_ = now;
    if (now - *moving_since_ < kRecoveredAfter) return;
    state_ = DriveState::None;
    last_logged_ = DriveState::None;
    began_.reset();
    last_tick_.reset();
    moving_since_.reset();
    accumulated = {};
}

void DriveWaitTracker::update(const DriveWaitFrame& frame, const FindReaderEntry& find_entry) {
    if (!frame.is_playing_file || !frame.path) return;
    watch(*frame.path, find_entry);
    if (last_position_ != frame.position) {
        last_position_ = frame.position;
        position_since_ = frame.now;
    }
    const bool held_up = frame.now - position_since_ >= kStillFor;
    if (held_up) on_held_up(frame.now);
    else on_moving(frame.now);
    if (state_ == DriveState::None || (logged_ && last_logged_ == state_)) return;
    const double seconds = began_ ? std::chrono::duration<double>(frame.now - *began_).count() : 0.0;
    NUVRA_LOG_INFO(kLogTarget, "drive wait: playback held up by {} ({}) for {:.1f} s", locator_->string(), state_name(state_),
                   seconds);
    last_logged_ = state_;
    logged_ = true;
}

bool DriveWaitTracker::request_reopen() {
    if (!reader_ || !locator_) return false;
    NUVRA_LOG_INFO(kLogTarget, "drive wait: reopening {} on request", locator_->string());
    reader_->reopen_requests.fetch_add(1);
    return true;
}

}  // namespace nuvra::app::render_loop::ui_pass
