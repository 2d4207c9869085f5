#include "audio/analysis/onsets/onsets.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace nuvra::audio::analysis::onsets {
namespace {

constexpr std::uint64_t kLookahead = 51;
constexpr std::uint64_t kHalfWindow = 50;
constexpr std::uint64_t kRefractory = 5;
constexpr std::size_t kLiveHistory = 102;

float median_of(std::span<const float> values, std::vector<float>& scratch) {
    scratch.assign(values.begin(), values.end());
    if (scratch.empty()) return 0;
    const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), mid, scratch.end());
    return *mid;
}

float mean_of(std::span<const float> values) {
    float sum = 0;
    for (float v : values) sum += v;
    return values.empty() ? 0.0f : sum / static_cast<float>(values.size());
}

}  // namespace

void LevelHistogram::add(std::uint8_t level_byte) {
    if (decay < 1.0f) {
        for (float& c : counts) {
            c *= decay;
            if (c < 1e-20f) c = 0;
        }
        total *= decay;
    }
    const float level = level_from_byte(level_byte);
    if (level < -70.0f) return;
    const float bin = std::clamp(std::round((level + 96.0f) / 96.0f * 255.0f), 0.0f, 255.0f);
    counts[static_cast<std::size_t>(bin)] += 1.0f;
    total += 1.0f;
}

float LevelHistogram::reference_db() const {
    if (total < 50.0f) return -12.0f;
    float running = 0;
    for (std::size_t w = 0; w < counts.size(); ++w) {
        running += counts[w];
        if (running >= 0.95f * total) return static_cast<float>(w) * kLevelStepDb - 96.0f;
    }
    return 0.0f;
}

std::optional<float> PickState::judge(std::uint64_t t, float rise, float window_max) {
    std::optional<float> strength;
    const float h = tracked_peak.value_or(window_max);
    const bool is_clear = !last_onset || t - *last_onset >= kRefractory;
    if (rise > std::max(1.0f, 0.18f * std::max(h, 0.001f)) && is_clear) {
        float divisor = 0;
        if (tracked_peak) {
            float& p = *tracked_peak;
            divisor = std::max(p, 0.001f);
            p += (rise > p ? 0.3f : 0.075f) * (rise - p);
        } else {
            divisor = std::max(rise, 0.001f);
            tracked_peak = rise;
        }
        last_onset = t;
        strength = std::min(rise / divisor, 2.0f);
    }
    if (tracked_peak) *tracked_peak *= 0.999f;
    return strength;
}

OnsetTracker::OnsetTracker() {
    for (std::size_t c = 0; c < kFluxChannels; ++c) band_spans_[c] = flux_channel_bands(c);
}

void OnsetTracker::detect_onsets(const PackedMusicFrame& frame) {
    if (!is_full) {
        histogram.add(frame[kSlotLevel]);
        pending_frames.push_back(frame);
    }
    ++frames_seen;
    for (std::size_t c = 0; c < kFluxChannels; ++c) {
        flux_[c].push_back(flux_from_byte(frame[kSlotFlux + c]));
        float sum = 0;
        for (std::size_t b = band_spans_[c].first; b < band_spans_[c].end; ++b) sum += level_from_byte(frame[b]);
        const std::size_t count = band_spans_[c].end - band_spans_[c].first;
        band_level_[c].push_back(count == 0 ? -96.0f : sum / static_cast<float>(count));
    }
    const std::uint64_t known = offset_ + flux_[0].size();
    while (next_to_decide_ + kLookahead < known) decide(next_to_decide_++, known - 1);
    trim();
}

void OnsetTracker::decide_remaining() {
    const std::uint64_t known = offset_ + flux_[0].size();
    while (next_to_decide_ < known) decide(next_to_decide_++, known - 1);
    trim();
}

void OnsetTracker::trim() {
    const std::uint64_t t = next_to_decide_;
    if (t < 100 || t - 100 <= offset_ + 4096) return;
    const auto drop = static_cast<std::ptrdiff_t>(t - 100 - offset_);
    for (std::size_t c = 0; c < kFluxChannels; ++c) {
        flux_[c].erase(flux_[c].begin(), flux_[c].begin() + drop);
        band_level_[c].erase(band_level_[c].begin(), band_level_[c].begin() + drop);
    }
    offset_ = t - 100;
}

void OnsetTracker::decide(std::uint64_t t, std::uint64_t last) {
    for (std::size_t c = 0; c < kFluxChannels; ++c) {
        const std::vector<float>& h = flux_[c];
        const auto at = [&](std::uint64_t frame) { return h[frame - offset_]; };
        const float g = at(t);
        const std::uint64_t lo = t >= kHalfWindow ? t - kHalfWindow : 0;
        const std::uint64_t hi = std::min(t + kHalfWindow, last);
        const std::span<const float> window(h.data() + (lo - offset_), hi - lo + 1);
        const float window_max = *std::max_element(window.begin(), window.end());
        bool is_peak = true;
        for (std::uint64_t j = t >= 3 ? t - 3 : 0; j < t && is_peak; ++j) is_peak = g > at(j);
        for (std::uint64_t j = t + 1; j <= std::min(t + 3, last) && is_peak; ++j) is_peak = g >= at(j);
        if (is_peak) {
            const float rise = g - median_of(window, scratch_);
            if (auto strength = picks_[c].judge(t, rise, window_max)) {
                pending_events.push_back({c, t, *strength, is_transient(c, t)});
            }
            continue;
        }
        if (picks_[c].tracked_peak) *picks_[c].tracked_peak *= 0.999f;
    }
}

bool OnsetTracker::is_transient(std::size_t channel, std::uint64_t t) const {
    const std::vector<float>& b = band_level_[channel];
    const std::uint64_t end = offset_ + b.size();
    if (t < 100 || t + 18 >= end || t - 100 < offset_) return false;
    const auto at = [&](std::uint64_t frame) { return b[frame - offset_]; };
    const float peak = std::max({at(t - 1), at(t), at(t + 1), at(t + 2)});
    const float before = mean_of(std::span<const float>(b.data() + (t - 6 - offset_), 4));
    const float after = mean_of(std::span<const float>(b.data() + (t + 12 - offset_), 7));
    std::vector<float> second(b.begin() + static_cast<std::ptrdiff_t>(t - 100 - offset_),
                              b.begin() + static_cast<std::ptrdiff_t>(t - offset_));
    std::vector<float> scratch;
    const float preceding = median_of(second, scratch);
    return peak - before >= 9.0f && peak - after >= 6.0f && peak - preceding >= 6.0f;
}

std::array<float, kFluxChannels> LiveOnsetPicker::push(const PackedMusicFrame& frame) {
    std::array<float, kFluxChannels> strengths{};
    ++frames_;
    for (std::size_t c = 0; c < kFluxChannels; ++c) {
        std::vector<float>& h = history_[c];
        if (h.size() == kLiveHistory) h.erase(h.begin());
        h.push_back(flux_from_byte(frame[kSlotFlux + c]));
        const std::size_t n = h.size();
        if (n < 3) continue;
        const float g = h[n - 2];
        bool is_peak = g >= h[n - 1];
        for (std::size_t j = n >= 5 ? n - 5 : 0; j < n - 2 && is_peak; ++j) is_peak = g > h[j];
        if (!is_peak) {
            if (picks_[c].tracked_peak) *picks_[c].tracked_peak *= 0.999f;
            continue;
        }
        const float window_max = *std::max_element(h.begin(), h.end());
        const float rise = g - median_of(std::span<const float>(h.data(), n - 1), scratch_);
        // The decided frame is the previous one.
        if (auto strength = picks_[c].judge(frames_ - 2, rise, window_max)) strengths[c] = *strength;
    }
    return strengths;
}

}  // namespace nuvra::audio::analysis::onsets
