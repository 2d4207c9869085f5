#include "detection/insta360/gravity_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "logging/logging.h"

namespace nuvra::detection::insta360 {
namespace {

constexpr double slot_seconds = 0.01;
constexpr double longest_step_s = 0.05;
constexpr double degrees_to_radians = 0.017453292519943295;

using Vec3 = std::array<double, 3>;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

template <class T>
T read_le(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);  // the trailer is little-endian, as is this machine
    return value;
}

float compact_value(const std::uint8_t* p, float scale) {
    return (static_cast<float>(read_le<std::uint16_t>(p)) - 32768.0f) / 32768.0f * scale;
}

struct Record {
    double time;  // seconds from start_timestamp
    Vec3 accel;
    Vec3 gyro;
};

// Ticks per second of the samples' clock: microseconds or milliseconds, whichever gives a
// plausible sensor rate (50 to 10,000 samples per second). Nothing when both or neither do.
std::optional<double> clock_ticks_per_second(const std::vector<MotionSample>& samples) {
    std::vector<std::uint64_t> steps;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i].timestamp > samples[i - 1].timestamp) steps.push_back(samples[i].timestamp - samples[i - 1].timestamp);
    if (steps.empty()) return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const double median = static_cast<double>(steps[steps.size() / 2]);
    const auto plausible = [](double rate) { return rate >= 50 && rate <= 10000; };
    const bool micro = plausible(1e6 / median), milli = plausible(1e3 / median);
    if (micro == milli) return std::nullopt;
    return micro ? 1e6 : 1e3;
}

// Per slot of one pass: whether an estimate exists, and the estimate.
struct PassEstimate {
    std::vector<bool> valid;
    std::vector<Vec3> g;
};

Vec3 rotate(const Vec3& g, const Vec3& r) {
    const double angle = length(r);
    const Vec3 k = (1.0 / angle) * r;
    return std::cos(angle) * g + std::sin(angle) * cross(k, g) + (dot(k, g) * (1 - std::cos(angle))) * k;
}

// One complementary-filter sweep over the records, forwards or backwards in time.
PassEstimate filter_pass(const std::vector<Record>& records, const std::vector<std::pair<std::size_t, std::size_t>>& slots,
                         std::size_t slot_count, bool forward) {
    PassEstimate out{std::vector<bool>(slot_count, false), std::vector<Vec3>(slot_count)};
    Vec3 g{};
    bool has_g = false;
    for (std::size_t step = 0; step < records.size(); ++step) {
        const std::size_t index = forward ? step : records.size() - 1 - step;
        const Record& record = records[index];
        const double magnitude = length(record.accel);
        const bool usable = std::isfinite(magnitude) && magnitude > 1e-12;
        if (step > 0 && has_g) {
            const Record& previous = records[forward ? index - 1 : index + 1];
            const double dt = std::min(std::abs(record.time - previous.time), longest_step_s);
            const Vec3& omega = forward ? record.gyro : previous.gyro;  // the later record of the pair
            const Vec3 r = (forward ? -dt : dt) * omega;
            if (length(r) > 1e-15) g = rotate(g, r);
            if (usable) {
                const double weight = std::max(0.0, 1 - 4 * std::abs(magnitude - 1));
                const Vec3 moved = g + (dt * std::min(1.0, weight)) * ((1.0 / magnitude) * record.accel - g);
                const double moved_length = length(moved);
                if (moved_length > 1e-12 && std::isfinite(moved_length)) g = (1.0 / moved_length) * moved;
            }
        } else if (usable) {
            g = (1.0 / magnitude) * record.accel;
            has_g = true;
        }
        for (std::size_t s = slots[index].first; s < slots[index].second; ++s) {
            out.valid[s] = has_g;
            out.g[s] = g;
        }
    }
    return out;
}

std::optional<std::vector<Record>> timed_records(const std::vector<MotionSample>& samples, const MotionFormat& format) {
    const auto ticks = clock_ticks_per_second(samples);
    if (!ticks) return std::nullopt;
    std::vector<Record> records;
    for (const MotionSample& s : samples) {
        const auto ticks_since_start = static_cast<std::int64_t>(s.timestamp - format.start_timestamp);
        const double time = static_cast<double>(ticks_since_start) / *ticks;
        if (std::isfinite(time)) records.push_back({time, widen(s.accel), widen(s.gyro)});
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return records;
}

}  // namespace

std::size_t motion_sample_bytes(const MotionFormat& format) { return format.compact ? 20 : 56; }

std::vector<MotionSample> decode_motion_samples(std::span<const std::uint8_t> record, const MotionFormat& format) {
    const std::size_t size = motion_sample_bytes(format);
    const float gyro_scale = format.gyro_scale.value_or(0.0f) * static_cast<float>(degrees_to_radians);
    std::vector<MotionSample> samples(record.size() / size);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t* p = record.data() + i * size;
        MotionSample& s = samples[i];
        s.timestamp = read_le<std::uint64_t>(p);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (format.compact) {
                s.accel[axis] = compact_value(p + 8 + 2 * axis, format.accel_scale);
                s.gyro[axis] = compact_value(p + 14 + 2 * axis, gyro_scale);
            } else {
                s.accel[axis] = static_cast<float>(read_le<double>(p + 8 + 8 * axis));
                s.gyro[axis] = static_cast<float>(read_le<double>(p + 32 + 8 * axis));
            }
        }
    }
    return samples;
}

std::optional<GravityTrack> insta360_gravity_track(std::span<const std::uint8_t> record, const MotionFormat& format) {
    const std::size_t size = motion_sample_bytes(format);
    if (record.empty() || record.size() % size != 0 || (format.compact && !format.gyro_scale)) return std::nullopt;
    const auto records = timed_records(decode_motion_samples(record, format), format);
    if (!records || records->size() < 2) return std::nullopt;
    const double t0 = records->front().time, span = records->back().time - t0;
    const double slot_steps = std::floor(span / slot_seconds);
    if (!std::isfinite(slot_steps) || slot_steps > 2.0 * static_cast<double>(records->size())) {
        NUVRA_LOG_WARN("nuvra::detection::insta360",
                       "insta360: motion timestamps span {} s over {} samples, which no sensor clock does; no "
                       "per-frame attitude",
                       span, records->size());
        return std::nullopt;
    }
    const std::size_t slot_count = static_cast<std::size_t>(slot_steps) + 1;
    // Slot j belongs to the last record at or before t0 + 0.01 j: records own runs of slots.
    std::vector<std::pair<std::size_t, std::size_t>> slots(records->size(), {0, 0});
    for (std::size_t j = 0, r = 0; j < slot_count; ++j) {
        const double slot_time = t0 + slot_seconds * static_cast<double>(j);
        while (r + 1 < records->size() && (*records)[r + 1].time <= slot_time) ++r;
        if (slots[r].second == 0) slots[r].first = j;
        slots[r].second = j + 1;
    }
    const PassEstimate forward = filter_pass(*records, slots, slot_count, true);
    const PassEstimate backward = filter_pass(*records, slots, slot_count, false);
    GravityTrack track{std::vector<std::array<float, 3>>(slot_count), t0};
    for (std::size_t j = 0; j < slot_count; ++j) {
        Vec3 g;
        if (forward.valid[j] && backward.valid[j]) {
            const Vec3 sum = forward.g[j] + backward.g[j];
            const double sum_length = length(sum);
            if (!(sum_length > 1e-12) || !std::isfinite(sum_length)) return std::nullopt;
            g = (1.0 / sum_length) * sum;
        } else if (forward.valid[j] || backward.valid[j]) {
            g = forward.valid[j] ? forward.g[j] : backward.g[j];
        } else {
            return std::nullopt;
        }
        track.vectors[j] = {static_cast<float>(-g[0]), static_cast<float>(-g[1]), static_cast<float>(-g[2])};
    }
    return track;
}

std::optional<std::array<float, 3>> gravity_at_time(const GravityTrack& track, double time_s) {
    const std::size_t n = track.vectors.size();
    if (n == 0) return std::nullopt;
    const double x = std::clamp((time_s - track.start) / slot_seconds, 0.0, static_cast<double>(n - 1));
    const auto i = static_cast<std::size_t>(std::floor(x));
    const std::size_t j = std::min(i + 1, n - 1);
    const auto f = static_cast<float>(x - static_cast<double>(i));
    std::array<float, 3> v{};
    for (std::size_t k = 0; k < 3; ++k) v[k] = track.vectors[i][k] + f * (track.vectors[j][k] - track.vectors[i][k]);
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 1.1920929e-7f) return std::array<float, 3>{v[0] / len, v[1] / len, v[2] / len};
    return track.vectors[i];
}

}  // namespace nuvra::detection::insta360
