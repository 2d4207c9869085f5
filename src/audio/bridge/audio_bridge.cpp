#include "audio/bridge/audio_bridge.h"

#include <algorithm>

namespace nuvra::audio::bridge {
namespace {

MediaTime duration_of(const BridgePayload& payload) {
    if (const auto* pcm = std::get_if<PcmBlock>(&payload)) return pcm->duration();
    return std::get<BitstreamBurst>(payload).duration;
}

}  // namespace

MediaTime PcmBlock::duration() const {
    return media_time_of_samples(static_cast<std::int64_t>(frame_count()), sample_rate_hz);
}

AudioBridge::AudioBridge(MediaTime capacity) : capacity_(capacity) {}

std::uint64_t AudioBridge::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::uint64_t AudioBridge::begin_seek(MediaTime target) {
    std::lock_guard lock(mutex_);
    ++generation_;
    window_start_ = target;
    entries_.clear();
    queued_ = MediaTime::zero();
    is_ended_ = false;
    changed_.notify_all();
    return generation_;
}

// Drops a block that ends before the seek target and trims one that straddles it, so that the
// first sound after a seek belongs to the target time. Bursts cannot be cut and go whole.
bool AudioBridge::fits_window(BridgePayload& payload) const {
    if (window_start_ == kNoMediaTime) return true;
    auto* pcm = std::get_if<PcmBlock>(&payload);
    if (pcm == nullptr) {
        const auto& burst = std::get<BitstreamBurst>(payload);
        return burst.pts + burst.duration > window_start_;
    }
    if (pcm->pts >= window_start_) return true;
    if (pcm->pts + pcm->duration() <= window_start_) return false;
    const std::int64_t cut_frames = samples_in(window_start_ - pcm->pts, pcm->sample_rate_hz);
    const std::size_t cut = std::min(pcm->samples.size(), static_cast<std::size_t>(cut_frames) * pcm->channels);
    pcm->samples.erase(pcm->samples.begin(), pcm->samples.begin() + static_cast<std::ptrdiff_t>(cut));
    pcm->pts += media_time_of_samples(cut_frames, pcm->sample_rate_hz);
    return !pcm->samples.empty();
}

PushResult AudioBridge::push(std::uint64_t generation, BridgePayload payload, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (is_closed_) return PushResult::Closed;
    if (generation != generation_) return PushResult::Stale;
    if (!fits_window(payload)) return PushResult::BeforeSeekWindow;
    changed_.wait(lock, stop, [&] {
        return is_closed_ || generation != generation_ || entries_.empty() || queued_ < capacity_;
    });
    if (is_closed_) return PushResult::Closed;
    if (generation != generation_) return PushResult::Stale;
    if (stop.stop_requested()) return PushResult::Stopped;
    queued_ += duration_of(payload);
    entries_.push_back(BridgeEntry{generation, std::move(payload)});
    changed_.notify_all();
    return PushResult::Queued;
}

std::optional<BridgeEntry> AudioBridge::pop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return is_closed_ || !entries_.empty(); });
    if (entries_.empty()) return std::nullopt;
    BridgeEntry entry = std::move(entries_.front());
    entries_.pop_front();
    queued_ -= duration_of(entry.payload);
    changed_.notify_all();
    return entry;
}

std::optional<BridgeEntry> AudioBridge::try_pop() { return pop(std::chrono::milliseconds(0)); }

void AudioBridge::mark_end_of_stream(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    is_ended_ = true;
    changed_.notify_all();
}

bool AudioBridge::is_end_of_stream() const {
    std::lock_guard lock(mutex_);
    return is_ended_ && entries_.empty();
}

void AudioBridge::close() {
    std::lock_guard lock(mutex_);
    is_closed_ = true;
    changed_.notify_all();
}

bool AudioBridge::is_closed() const {
    std::lock_guard lock(mutex_);
    return is_closed_;
}

std::size_t AudioBridge::queued_entries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

MediaTime AudioBridge::queued_duration() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

}  // namespace nuvra::audio::bridge
