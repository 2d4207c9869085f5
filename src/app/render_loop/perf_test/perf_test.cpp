#include "app/render_loop/perf_test/perf_test.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nuvra::app::render_loop::perf_test {
namespace {

// IEEE total order: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
bool total_less(float a, float b) {
    const auto key = [](float v) {
        std::int32_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof v);
        return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
    };
    return key(a) < key(b);
}

}  // namespace

bool is_smooth(const RunRecord& run, float frame_rate, float depth_threshold) {
    if (run.gaps != 0) return false;
    const float pace = std::isnan(run.display_rate) ? frame_rate : std::min(frame_rate, run.display_rate);
    if (!(run.shown_rate >= 0.95f * pace)) return false;
    return run.depth_state == 2 || run.depth_rate >= depth_threshold;
}

std::optional<float> median_of_samples(std::vector<float> samples) {
    if (samples.empty()) return std::nullopt;
    if (samples.size() == 1) return samples.front();
    std::sort(samples.begin(), samples.end(), total_less);
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0f;
}

std::optional<std::uint64_t> perf_test_next_run(UndecidedCursor& c) {
    while (c.lower < c.upper) {
        const std::uint64_t index = --c.upper;
        if (index >= c.variants.size() || !c.variants[index].in_play || c.variants[index].dropped) continue;
        std::size_t runs = 0, smooth = 0;
        for (const RunRecord& run : c.runs) {
            if (run.variant != index) continue;
            ++runs;
            smooth += is_smooth(run, c.frame_rate, c.depth_threshold);
        }
        if (runs == 0 || smooth == 0 || smooth == runs) continue;
        if (std::max(smooth, runs - smooth) < 3) return index;
    }
    return std::nullopt;
}

}  // namespace nuvra::app::render_loop::perf_test
