// MediaTime: positions and durations on a media time line, in 100 ns ticks, as one std::chrono
// duration type. Conversions to and from seconds, and to FFmpeg's AV_TIME_BASE unit
// (microseconds, which convert to MediaTime exactly and implicitly). Plain values, any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ratio>

namespace nuvra {

using MediaTime = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

inline constexpr std::int64_t kMediaTicksPerSecond = MediaTime::period::den;

// The "no value" marker of a time (FFmpeg's AV_NOPTS_VALUE carries over to it).
inline constexpr MediaTime kNoMediaTime = MediaTime::min();

// The nearest MediaTime to `seconds`: halves away from zero, saturating at the range's ends;
// NaN gives 0.
inline MediaTime media_time_from_seconds(double seconds) {
    if (std::isnan(seconds)) return MediaTime::zero();
    const double ticks = std::round(seconds * static_cast<double>(kMediaTicksPerSecond));
    if (ticks >= 9.2233720368547758e18) return MediaTime::max();
    if (ticks <= -9.2233720368547758e18) return MediaTime::min();
    return MediaTime(static_cast<std::int64_t>(ticks));
}

constexpr double to_seconds(MediaTime time) { return std::chrono::duration<double>(time).count(); }

// In FFmpeg's AV_TIME_BASE unit, truncated toward zero.
constexpr std::chrono::microseconds to_microseconds(MediaTime time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time);
}

// The length of `frames` samples at `rate_hz`, truncated toward zero; 0 for a rate of 0.
constexpr MediaTime media_time_of_samples(std::int64_t frames, std::int64_t rate_hz) {
    return rate_hz == 0 ? MediaTime::zero() : MediaTime(frames * kMediaTicksPerSecond / rate_hz);
}

// How many whole samples at `rate_hz` fit in `time`, truncated toward zero.
constexpr std::int64_t samples_in(MediaTime time, std::int64_t rate_hz) {
    return time.count() * rate_hz / kMediaTicksPerSecond;
}

// A MediaTime shared between threads: one lock-free 64-bit atomic of its ticks. Any thread.
class AtomicMediaTime {
public:
    AtomicMediaTime() = default;
    explicit AtomicMediaTime(MediaTime time) : ticks_(time.count()) {}
    AtomicMediaTime& operator=(MediaTime time) {
        store(time);
        return *this;
    }
    operator MediaTime() const { return load(); }

    MediaTime load() const { return MediaTime(ticks_.load()); }
    void store(MediaTime time) { ticks_.store(time.count()); }
    MediaTime exchange(MediaTime time) { return MediaTime(ticks_.exchange(time.count())); }
    // Adds `time` in one step, so additions from two threads are both kept.
    void add(MediaTime time) { ticks_.fetch_add(time.count()); }

private:
    std::atomic<std::int64_t> ticks_{0};
};

namespace media_time_literals {
// A count of ticks, as file formats and tables of times give them: 300_ticks is 30 microseconds.
constexpr MediaTime operator""_ticks(unsigned long long ticks) { return MediaTime(static_cast<std::int64_t>(ticks)); }
}  // namespace media_time_literals

}  // namespace nuvra
