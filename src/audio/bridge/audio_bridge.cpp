#include "audio/bridge/audio_bridge.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "logging/logging.h"

namespace nuvra::audio::bridge {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::bridge";
constexpr auto kDeadlineSlack = std::chrono::milliseconds(250);

std::int64_t ms(MediaTime time) { return time.count() / 10'000; }

MediaTime saturating_add(MediaTime a, MediaTime b) {
    if (b.count() > 0 && a.count() > std::numeric_limits<std::int64_t>::max() - b.count()) return MediaTime::max();
    return a + b;
}

}  // namespace

MediaTime PcmBlock::duration() const {
    return media_time_of_samples(static_cast<std::int64_t>(frame_count()), sample_rate_hz);
}

MediaTime payload_pts(const BridgePayload& payload) {
    return std::visit([](const auto& p) { return p.pts; }, payload);
}

MediaTime payload_duration(const BridgePayload& payload) {
    if (const auto* pcm = std::get_if<PcmBlock>(&payload)) return pcm->duration();
    return std::get<BitstreamBurst>(payload).duration;
}

void AudioBridge::wake_locked() {
    ++wake_counter_;
    changed_.notify_all();
}

void AudioBridge::clear_locked(std::deque<BridgeEntry>& dropped) {
    dropped.swap(queue_);
    queued_ = MediaTime::zero();
}

bool AudioBridge::push(BridgePayload payload) {
    std::unique_lock lock(mutex_);
    const MediaTime duration = payload_duration(payload);
    if (is_stopped_ || is_seek_window_open_) {
        if (is_seek_window_open_) ++pre_seek_dropped_;
        lock.unlock();  // the payload is freed outside the lock
        return false;
    }
    if (queued_ > kLimit) {
        overflow_dropped_total_ = saturating_add(overflow_dropped_total_, duration);
        overflow_gap_ = saturating_add(overflow_gap_, duration);
        if (!std::exchange(is_full_warned_, true))
            NUVRA_LOG_WARN(kLogTarget,
                           "audio bridge full ({} ms buffered) - dropping audio until the consumer catches up (consumer paused or stalled)",
                           ms(queued_));
        lock.unlock();
        return false;
    }
    const MediaTime pts = payload_pts(payload);
    if (const auto* pcm = std::get_if<PcmBlock>(&payload)) announced_channels_ = static_cast<std::uint16_t>(pcm->channels);
    BridgeEntry entry{std::move(payload), false};
    if (overflow_gap_ > MediaTime::zero()) {
        const std::string behind = queue_.empty() ? std::string("a queue the consumer has since drained")
                                                  : std::to_string(ms(payload_pts(queue_.back().payload))) + " ms";
        NUVRA_LOG_WARN(kLogTarget,
                       "audio bridge: resuming at {} ms after dropping {} ms behind {} - that audio is lost and the clock re-anchors on the resumed position",
                       ms(pts), ms(overflow_gap_), behind);
        is_full_warned_ = false;
        entry.after_gap = true;
    }
    overflow_gap_ = MediaTime::zero();
    is_end_of_stream_ = false;
    is_eof_reported_ = false;
    queued_ = saturating_add(queued_, duration);
    if (!first_pts_) first_pts_ = pts;
    last_end_ = saturating_add(pts, duration);
    queue_.push_back(std::move(entry));
    wake_locked();
    return true;
}

MediaTime AudioBridge::level() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

std::optional<AudioBridge::Clock::time_point> AudioBridge::consumer_deadline() const {
    std::lock_guard lock(mutex_);
    return consumer_deadline_;
}

bool AudioBridge::should_hold_back() const {
    std::lock_guard lock(mutex_);
    return !is_stopped_ && queued_ >= kHoldBackLevel && consumer_deadline_ && *consumer_deadline_ > Clock::now();
}

bool AudioBridge::is_stopped() const {
    std::lock_guard lock(mutex_);
    return is_stopped_;
}

void AudioBridge::finish() {
    std::lock_guard lock(mutex_);
    // An end reached before a pending seek belongs to the old position, not to the new window.
    if (is_seek_window_open_) return;
    is_end_of_stream_ = true;
    wake_locked();
}

std::uint64_t AudioBridge::open_seek_window() {
    std::deque<BridgeEntry> dropped;
    std::lock_guard lock(mutex_);
    const std::size_t discarded = queue_.size();
    clear_locked(dropped);
    ++generation_;
    is_seek_window_open_ = true;
    is_end_of_stream_ = is_eof_reported_ = is_full_warned_ = false;
    first_pts_.reset();
    pre_seek_dropped_ = 0;
    overflow_gap_ = MediaTime::zero();
    NUVRA_LOG_INFO(kLogTarget, "audio bridge: seek window opened (gen {}, {} queued blocks discarded)", generation_, discarded);
    wake_locked();
    return generation_;
}

void AudioBridge::close_seek_window() {
    std::deque<BridgeEntry> dropped;
    std::lock_guard lock(mutex_);
    clear_locked(dropped);
    ++generation_;
    const bool was_open = std::exchange(is_seek_window_open_, false);
    is_end_of_stream_ = is_eof_reported_ = false;
    first_pts_.reset();
    last_end_ = kNoMediaTime;
    NUVRA_LOG_INFO(kLogTarget, "audio bridge: seek window closed (gen {}, was_open={}, {} pre-seek blocks dropped)", generation_,
                   was_open, pre_seek_dropped_);
    pre_seek_dropped_ = 0;
    is_full_warned_ = false;
    overflow_gap_ = MediaTime::zero();
    wake_locked();
}

void AudioBridge::rearm() {
    std::deque<BridgeEntry> dropped;
    std::lock_guard lock(mutex_);
    clear_locked(dropped);
    ++generation_;
    first_pts_.reset();
    last_end_ = kNoMediaTime;
    pre_seek_dropped_ = 0;
    overflow_gap_ = MediaTime::zero();
    is_seek_window_open_ = is_end_of_stream_ = is_eof_reported_ = is_stopped_ = is_full_warned_ = is_kicked_ = false;
    NUVRA_LOG_INFO(kLogTarget, "audio bridge: re-armed for a new consumer (gen {})", generation_);
    wake_locked();
}

void AudioBridge::kick() {
    std::lock_guard lock(mutex_);
    is_kicked_ = true;
    wake_locked();
}

void AudioBridge::stop() {
    std::lock_guard lock(mutex_);
    is_stopped_ = true;
    wake_locked();
}

BridgeEvent AudioBridge::pop_wait(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (is_stopped_) return {BridgeEvent::Kind::Stopped, std::nullopt, generation_};
        if (!queue_.empty()) {
            BridgeEvent event{BridgeEvent::Kind::Entry, std::move(queue_.front()), generation_};
            queue_.pop_front();
            const MediaTime duration = payload_duration(event.entry->payload);
            queued_ = std::max(queued_ - duration, MediaTime::zero());
            consumer_deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration) + kDeadlineSlack;
            return event;
        }
        if (is_end_of_stream_ && !is_eof_reported_) {
            is_eof_reported_ = true;
            return {BridgeEvent::Kind::EndOfStream, std::nullopt, generation_};
        }
        if (std::exchange(is_kicked_, false)) return {BridgeEvent::Kind::Kicked, std::nullopt, generation_};
        const std::uint32_t seen = wake_counter_;
        auto woken = [&] { return wake_counter_ != seen; };
        if (!deadline) {
            changed_.wait(lock, woken);
        } else if (!changed_.wait_until(lock, *deadline, woken)) {
            return {BridgeEvent::Kind::TimedOut, std::nullopt, generation_};
        }
    }
}

std::optional<PcmBlock> AudioBridge::try_pop_pcm() {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        BridgeEntry entry = std::move(queue_.front());
        queue_.pop_front();
        queued_ = std::max(queued_ - payload_duration(entry.payload), MediaTime::zero());
        if (auto* pcm = std::get_if<PcmBlock>(&entry.payload)) return std::move(*pcm);
    }
    return std::nullopt;
}

std::optional<MediaTime> AudioBridge::wait_first_pts(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return first_pts_ || is_end_of_stream_ || is_stopped_; });
    return first_pts_;
}

BridgeStatus AudioBridge::status() const {
    std::lock_guard lock(mutex_);
    return BridgeStatus{last_end_,       queue_.size(), queued_, generation_, overflow_dropped_total_, feed_errors(),
                        is_seek_window_open_, is_end_of_stream_};
}

std::uint16_t AudioBridge::announced_channels() const {
    std::lock_guard lock(mutex_);
    return announced_channels_;
}

std::uint64_t AudioBridge::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool AudioBridge::run_if_generation(std::uint64_t generation, const std::function<void()>& action) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    action();
    return true;
}

}  // namespace nuvra::audio::bridge
