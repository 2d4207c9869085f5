// The performance test's statistics: each variant (render settings to compare) is played several
// times; a run is smooth when it showed every frame without gaps and kept depth at half the frame
// rate. A variant whose runs disagree is run again until they agree or one outcome was seen three
// times. Pure functions; the render thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::app::render_loop::perf_test {

struct Variant {
    bool in_play = false;  // takes part in the test
    bool dropped = false;  // taken out of the test
};

// One finished run.
struct RunRecord {
    std::uint64_t variant = 0;
    std::uint32_t depth_state = 0;  // 2: the run had no depth estimation
    float depth_rate = 0;           // depth maps per second
    float shown_rate = 0;           // pictures shown per second
    std::uint32_t gaps = 0;         // picture gaps seen
    float display_rate = 0;         // NaN when unknown
};

// No gaps, every frame shown (95 % of the smaller of the frame and display rates) and depth at
// least `depth_threshold` per second unless the run had none.
bool is_smooth(const RunRecord& run, float frame_rate, float depth_threshold);

// The median (samples in IEEE total order; the mean of the middle two for an even count); none
// for no samples.
std::optional<float> median_of_samples(std::vector<float> samples);

// Walks the variant indices [lower, upper) from the top down.
struct UndecidedCursor {
    std::span<const Variant> variants;
    std::span<const RunRecord> runs;
    float frame_rate = 0;
    float depth_threshold = 0;
    std::uint64_t lower = 0, upper = 0;
};

// The next variant whose runs disagree and that has not seen one outcome three times; none when
// the range is exhausted. The cursor's upper bound moves past the index returned.
std::optional<std::uint64_t> perf_test_next_run(UndecidedCursor& cursor);

}  // namespace nuvra::app::render_loop::perf_test
