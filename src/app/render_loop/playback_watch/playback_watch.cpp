#include "app/render_loop/playback_watch/playback_watch.h"

#include <utility>

#include <fmt/format.h>

namespace nuvra::app::render_loop::playback_watch {
namespace {

float seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<float>(to - from).count();
}

}  // namespace

std::optional<StallEvent> StallWatch::on_frame(Clock::time_point now, bool playing, bool new_picture) {
    if (new_picture) {
        const Clock::time_point since = std::exchange(last_new_, now);
        if (!std::exchange(reported_, false)) return std::nullopt;
        return StallEvent{.kind = StallEvent::Kind::Flowing, .seconds = seconds_between(since, now)};
    }
    if (!playing) {
        // A pause is no stall: the wait starts again when playback resumes. A stall already
        // reported stays open until pictures flow.
        if (!reported_) last_new_ = now;
        return std::nullopt;
    }
    if (now - last_new_ <= kStallReportAfter || now < report_due_) return std::nullopt;
    report_due_ = now + kStallRepeat;
    reported_ = true;
    return StallEvent{.kind = StallEvent::Kind::Stalled, .seconds = seconds_between(last_new_, now)};
}

std::optional<DeviceNotice> DeviceWatch::on_frame(const DeviceState& device) {
    if (device.is_busy) {
        if (std::exchange(busy_announced_, true)) return std::nullopt;
        return DeviceNotice::Busy;
    }
    if (device.is_reopening) {
        // The output counts a switch before it starts opening the new device.
        if (device.switches != switches_working_ || lost_announced_) return std::nullopt;
        lost_announced_ = true;
        return DeviceNotice::Lost;
    }
    switches_working_ = device.switches;
    if (!lost_announced_ && !busy_announced_) return std::nullopt;
    lost_announced_ = busy_announced_ = false;
    return DeviceNotice::Restored;
}

std::string ms_text(std::optional<MediaTime> time) {
    if (!time) return "none";
    return std::to_string(time->count() / 10'000);
}

std::string stall_line(float seconds, const VideoFacts& video, const std::optional<SoundFacts>& sound) {
    std::string audio = "none";
    if (sound) {
        const std::string lead_in = sound->lead_in ? " lead_in=" + ms_text(sound->lead_in) + " ms" : "";
        audio = fmt::format("clock={} ms anchor={} ms frames_real={}/{}{} eos={} fed={}", ms_text(sound->clock),
                            ms_text(sound->anchor), sound->frames_played, sound->frames_written, lead_in,
                            sound->is_ended, sound->is_fed);
    }
    return fmt::format(
        "video stalled for {:.1f} s while playing: clock={} ms, queue={}, next_due={} ms, last_decoded={} ms, "
        "frames_total={}, audio_lag={} ms | audio: {}",
        seconds, ms_text(video.clock), video.queue, ms_text(video.next_due), ms_text(video.last_decoded),
        video.frames_total, video.audio_lag_ms, audio);
}

std::string flowing_line(float seconds) { return fmt::format("video frames flowing again after {:.1f} s stall", seconds); }

}  // namespace nuvra::app::render_loop::playback_watch
