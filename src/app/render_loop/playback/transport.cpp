#include "app/render_loop/playback/transport.h"

#include <algorithm>
#include <limits>

#include "logging/logging.h"
#include "native/shell/player_command.h"

namespace nuvra::app::render_loop::playback {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogTarget = "nuvra::app::render_loop";
// The sound is held back after a playing seek until the picture is ready, at most this long.
constexpr auto kHoldLimit = 8s;
// A sound clock that does not run for this long hands the picture to the wall clock.
constexpr auto kAudioWaitLimit = 2s;
// A drained video whose sound never reaches its end still ends after this long.
constexpr auto kEndGrace = 3s;
constexpr std::uint8_t kMaxStepRetries = 4;

std::int64_t ms(MediaTime t) { return t.count() / 10'000; }

MediaTime saturate(__int128 ticks) {
    if (ticks > std::numeric_limits<std::int64_t>::max()) return MediaTime::max();
    if (ticks < std::numeric_limits<std::int64_t>::min()) return MediaTime::min();
    return MediaTime(static_cast<std::int64_t>(ticks));
}

MediaTime add(MediaTime a, MediaTime b) { return saturate(static_cast<__int128>(a.count()) + b.count()); }

}  // namespace

Transport::Transport(TransportFacts facts, MediaTime shown, Clock::time_point now)
    : facts_(facts), wall_(WallClock{now, shown}), shown_(shown) {
    facts_.frame_period = std::max(facts_.frame_period, MediaTime(1));
}

void Transport::start_clock_at_first_picture(Clock::time_point now) {
    if (!wall_ || paused_ || is_seeking()) return;
    wall_ = WallClock{now, shown_};
}

MediaTime Transport::position() const { return pending_target_.value_or(shown_); }

MediaTime Transport::wall_position(Clock::time_point now) const {
    const auto elapsed = std::max(now - wall_->instant, Clock::duration::zero());
    const __int128 ticks = static_cast<__int128>(std::chrono::duration_cast<MediaTime>(elapsed).count()) * speed_ / 1000;
    return saturate(static_cast<__int128>(wall_->position.count()) + ticks);
}

std::optional<MediaTime> Transport::master_clock(Clock::time_point now, AudioPort* audio) {
    if (audio && !passthrough_hold_ && audio->clock_running()) {
        if (wall_pacing_) {
            NUVRA_LOG_INFO(kLogTarget, "audio seek gate settled after {} ms",
                           std::chrono::duration_cast<std::chrono::milliseconds>(now - *audio_wait_since_).count());
            wall_pacing_ = false;
            wall_.reset();
        }
        audio_wait_since_.reset();
        return audio->clock();
    }
    // With sound the wall clock leads only while the sound is held or late.
    if (audio && !passthrough_hold_ && !wall_pacing_) return std::nullopt;
    if (wall_) return wall_position(now);
    return std::nullopt;
}

TransportFrame Transport::on_frame(Clock::time_point now, TransportRequests requests, VideoPort& video, AudioPort* audio) {
    TransportFrame out;
    clock_followed_ = false;
    apply_speed(now, requests.speed_permille, audio);
    take_frame_steps(requests, out, video);
    apply_pause(now, requests.paused, audio);
    out.seeked = dispatch_seek(now, requests, video, audio);
    follow_seek(now, out, video, audio);
    take_due_picture(now, out, video, audio);
    decide_end(now, out, video, audio);
    if (!clock_followed_) video.follow_clock(std::nullopt);
    if (audio) audio->set_held(paused_ || hold_.has_value() || passthrough_hold_);
    out.unreachable = video.take_seek_unreachable();
    out.playing = !paused_ && !ended_;
    return out;
}

void Transport::apply_speed(Clock::time_point now, std::uint32_t speed, AudioPort* audio) {
    if (speed != speed_) {
        if (wall_) wall_ = WallClock{now, wall_position(now)};
        speed_ = speed;
        NUVRA_LOG_INFO(kLogTarget, "playback speed {}", native::shell::format_speed_factor(speed_));
    }
    if (!audio) {
        passthrough_hold_ = false;
        return;
    }
    audio->set_speed(speed_);
    const bool wanted = speed_ != 1000 && audio->passes_through();
    if (wanted == passthrough_hold_) return;
    const MediaTime at = pending_target_ ? *pending_target_ : master_clock(now, audio).value_or(shown_);
    if (wanted) {
        NUVRA_LOG_INFO(kLogTarget, "audio: the sound passes through to the receiver and cannot play at {}; holding it silent",
                       native::shell::format_speed_factor(speed_));
        wall_ = WallClock{now, at};
    } else {
        NUVRA_LOG_INFO(kLogTarget, "audio: normal speed again; repositioning the sound at {} ms", ms(at));
        internal_seek_ = at;
    }
    passthrough_hold_ = wanted;
}

void Transport::apply_pause(Clock::time_point now, bool paused, AudioPort* audio) {
    if (paused == paused_) return;
    paused_ = paused;
    if (paused) {
        // The picture stands where it is; a seek still priming finishes as a paused one.
        if (post_seek_prime_) {
            post_seek_prime_ = false;
            paused_prime_ = true;
            pending_target_ = seek_target_;
        } else if (!pending_target_) {
            pending_target_ = shown_;
        }
        if (!passthrough_hold_) wall_.reset();
        wall_pacing_ = false;
        audio_wait_since_.reset();
        return;
    }
    paused_prime_ = false;
    forward_steps_ = 0;
    const MediaTime at = pending_target_.value_or(shown_);
    // After seeks or steps while paused the sound is brought to the picture that shows.
    if (audio && moved_while_paused_ && !internal_seek_) {
        NUVRA_LOG_INFO(kLogTarget, "frame step: bringing the sound to the stepped picture at {} ms", ms(at));
        internal_seek_ = at;
    } else if (!audio || passthrough_hold_) {
        wall_ = WallClock{now, at};
    }
    pending_target_.reset();
    moved_while_paused_ = false;
}

void Transport::take_frame_steps(TransportRequests& requests, TransportFrame& out, VideoPort&) {
    queued_steps_ += requests.frame_steps;
    if (queued_steps_ == 0) return;
    if (!requests.paused) {  // a step pauses first and is taken on a later frame
        out.pause = true;
        return;
    }
    if (internal_seek_ || requests.seek_to || requests.seek_delta != MediaTime::zero() || hold_ || post_seek_prime_ || paused_prime_ ||
        forward_steps_ > 0 || step_seek_pending_)
        return;
    const std::int32_t steps = std::exchange(queued_steps_, 0);
    if (steps > 0) {
        forward_steps_ = steps;
        return;
    }
    // Back: seek to the middle of the wanted frame. `from` is the start of the picture on
    // screen, so n frames back is the middle of [from - n d, from - (n - 1) d).
    const MediaTime from = pending_target_.value_or(shown_);
    const __int128 back = (2 * static_cast<__int128>(-static_cast<std::int64_t>(steps)) - 1) * facts_.frame_period.count() / 2;
    const MediaTime target = std::max(saturate(static_cast<__int128>(from.count()) - back), facts_.start_offset);
    NUVRA_LOG_INFO(kLogTarget, "frame step: {} back from {} ms", -steps, ms(from));
    internal_seek_ = target;
    step_target_ = target;
    step_left_ = from;
    step_retries_ = 0;
    step_seek_pending_ = true;
}

bool Transport::dispatch_seek(Clock::time_point now, const TransportRequests& requests, VideoPort& video, AudioPort* audio) {
    MediaTime target{};
    bool absolute = true;
    if (requests.seek_to) {
        target = *requests.seek_to;
    } else if (internal_seek_) {
        target = *internal_seek_;
    } else if (requests.seek_delta != MediaTime::zero()) {
        absolute = false;
        const MediaTime base = pending_target_ ? *pending_target_ : master_clock(now, audio).value_or(shown_);
        target = add(base, requests.seek_delta);
    } else {
        return false;
    }
    internal_seek_.reset();
    target = std::max(target, facts_.start_offset);
    if (facts_.end) target = std::min(target, *facts_.end);
    NUVRA_LOG_INFO(kLogTarget, "seek dispatch: target {} ms ({}, {}, audio: {})", ms(target), absolute ? "absolute" : "delta",
                   paused_ ? "paused" : "playing", audio ? audio->road() : "none");
    seek_target_ = target;
    ended_ = false;  // a seek back from the end plays on (a disc's menu loops its stretch this way)
    if (audio) audio->seek(target);
    wall_.reset();
    wall_pacing_ = false;
    audio_wait_since_.reset();
    if (passthrough_hold_) wall_ = WallClock{now, target};
    drained_since_.reset();
    primed_.reset();
    forward_steps_ = 0;
    if (paused_) {
        pending_target_ = target;
        paused_prime_ = true;
        moved_while_paused_ = true;
        post_seek_prime_ = false;
        hold_.reset();
    } else {
        post_seek_prime_ = true;
        if (audio) hold_ = Hold{now, target};
    }
    video.seek(target);
    return true;
}

void Transport::prime_paused_seek(TransportFrame& out, VideoPort& video) {
    if (Picture picture = video.pop()) {
        show(out, std::move(picture));
        pending_target_ = shown_;
        paused_prime_ = false;
        NUVRA_LOG_INFO(kLogTarget, "paused seek: re-primed picture at {} ms", ms(shown_));
    } else if (video.is_drained()) {
        NUVRA_LOG_INFO(kLogTarget, "paused seek: source drained to EOS at/after {} ms before priming an anchor frame",
                       ms(seek_target_));
        paused_prime_ = false;
        step_seek_pending_ = false;
    }
    // A backward step is verified once its picture shows: landing on the frame it left retries
    // from twice as far back.
    if (paused_prime_ || !step_seek_pending_) return;
    step_seek_pending_ = false;
    if (shown_ < step_left_ || step_target_ <= facts_.start_offset || step_retries_ >= kMaxStepRetries) return;
    const std::int64_t distance = std::max<std::int64_t>((step_left_ - step_target_).count(), 1);
    const MediaTime retry = std::max(
        saturate(static_cast<__int128>(step_left_.count()) - 2 * static_cast<__int128>(distance)), facts_.start_offset);
    NUVRA_LOG_INFO(kLogTarget, "frame step: landed on the frame it left, retrying from {} ms", ms(retry));
    ++step_retries_;
    step_target_ = retry;
    internal_seek_ = retry;
    step_seek_pending_ = true;
}

void Transport::prime_playing_seek(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio) {
    // Pictures that end before the target are released; the first that reaches it shows.
    Picture picture = video.pop();
    while (picture && !picture->is_end_of_stream &&
           picture->timestamp + std::max(picture->duration, facts_.frame_period) <= seek_target_)
        picture = video.pop();
    if (picture) {
        show(out, std::move(picture));
        primed_ = shown_;
        post_seek_prime_ = false;
        NUVRA_LOG_INFO(kLogTarget, "post-seek prime: picture at {} ms", ms(shown_));
        if (!audio || passthrough_hold_) wall_ = WallClock{now, shown_};
    } else if (video.is_drained()) {
        post_seek_prime_ = false;
    }
}

void Transport::release_audio_hold(Clock::time_point now, AudioPort* audio) {
    const bool ready = !post_seek_prime_;
    const auto elapsed = now - hold_->since;
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ready && !paused_) {
        NUVRA_LOG_INFO(kLogTarget, "post-seek audio hold released after {} ms (video ready)", elapsed_ms);
        // The sound starts at the picture, not at the requested target.
        if (primed_ && *primed_ > hold_->target && audio) {
            NUVRA_LOG_INFO(kLogTarget, "post-seek picture resumed {} ms past the target at {} ms", ms(*primed_ - hold_->target),
                           ms(*primed_));
            audio->resume_at(*primed_);
        }
    } else if (paused_) {
        NUVRA_LOG_INFO(kLogTarget, "post-seek audio hold released after {} ms (paused)", elapsed_ms);
    } else if (elapsed > kHoldLimit) {
        NUVRA_LOG_WARN(kLogTarget, "post-seek audio hold released by the {} s timeout - video never primed a frame at/after {} ms",
                       std::chrono::duration_cast<std::chrono::seconds>(kHoldLimit).count(), ms(hold_->target));
    } else {
        return;
    }
    hold_.reset();
}

void Transport::follow_seek(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio) {
    if (paused_prime_ && paused_) prime_paused_seek(out, video);
    if (post_seek_prime_ && !paused_) prime_playing_seek(now, out, video, audio);
    if (hold_) release_audio_hold(now, audio);
}

void Transport::take_due_picture(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio) {
    if (paused_) {
        if (forward_steps_ <= 0 || paused_prime_ || internal_seek_) return;
        if (Picture picture = video.pop()) {
            show(out, std::move(picture));
            NUVRA_LOG_DEBUG(kLogTarget, "frame step: showing {} ms", ms(shown_));
            --forward_steps_;
            pending_target_ = shown_;
            moved_while_paused_ = true;
        } else if (video.is_drained()) {
            forward_steps_ = 0;
        }
        return;
    }
    if (post_seek_prime_ || hold_) return;
    const std::optional<MediaTime> position = master_clock(now, audio);
    if (!position) {
        if (!audio) {  // no clock yet: the next picture shows and the wall clock starts from it
            if (Picture picture = video.pop()) {
                show(out, std::move(picture));
                wall_ = WallClock{now, shown_};
            }
            return;
        }
        if (!audio_wait_since_) audio_wait_since_ = now;
        if (now - *audio_wait_since_ > kAudioWaitLimit) {
            const float waited = std::chrono::duration<float>(now - *audio_wait_since_).count();
            NUVRA_LOG_WARN(kLogTarget,
                           "audio seek still pending after {:.1f} s (freeze cap reached) - pacing the picture on a wall clock "
                           "from {} ms until the sound catches up",
                           waited, ms(shown_));
            wall_pacing_ = true;
            wall_ = WallClock{now, shown_};
        }
        return;
    }
    video.follow_clock(ClockReading{.position = *position, .at = now, .speed_permille = speed_});
    clock_followed_ = true;
    if (Picture picture = video.take_until(*position)) show(out, std::move(picture));
    // Past the end of the last picture there is nothing left to keep in step.
    if (shown_is_last_ && *position >= shown_ + facts_.frame_period) return;
    out.sync = SyncSample{.picture = shown_,
                          .clock = *position,
                          .by_audio = audio && !wall_pacing_ && !passthrough_hold_,
                          .decoder_ahead = video.has_queued()};
}

void Transport::decide_end(Clock::time_point now, TransportFrame& out, VideoPort& video, AudioPort* audio) {
    if (ended_ || paused_ || is_seeking() || internal_seek_) return;
    if (!video.is_drained()) {
        drained_since_.reset();
        return;
    }
    if (!drained_since_) drained_since_ = now;
    // With sound, the entry ends once the sound has played past the last picture too.
    const bool sound_done = !audio || audio->played() >= shown_ + facts_.frame_period || now - *drained_since_ > kEndGrace;
    if (!sound_done) return;
    ended_ = true;
    out.ended = true;
}

void Transport::show(TransportFrame& out, Picture picture) {
    shown_ = picture->timestamp;
    shown_is_last_ = picture->is_end_of_stream;
    out.picture = std::move(picture);
}

}  // namespace nuvra::app::render_loop::playback
