// The editor histogram's layout and sampling plan: 1287 counters per view (four channels of 320
// bins, channel-major, then seven further counters), every step-th pixel of at most 1024 x 1024
// positions, at most 64 workgroups of 256 samples. Values and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::video::pipeline::edit_chain {

inline constexpr std::uint32_t kHistogramBins = 320;
inline constexpr std::uint32_t kHistogramChannels = 4;
inline constexpr std::uint32_t kHistogramWordsPerView = 1287;
inline constexpr std::uint32_t kHistogramBytes = 2 * kHistogramWordsPerView * 4;  // two views

struct HistogramPlan {
    std::uint32_t step = 1, columns = 0, rows = 0, samples = 0, workgroups = 1;
};
HistogramPlan histogram_plan(std::uint32_t width, std::uint32_t height);

// One view's counts of a finished read-back, with the peak the pass was recorded with.
struct EditorHistogram {
    std::vector<std::uint32_t> counts;     // 1280: red, green, blue, luminance, 320 bins each
    std::array<std::uint32_t, 7> further{};
    float peak = 1;
};
// The histograms of `views` consecutive 1287-word records (at most as many as fit).
std::vector<EditorHistogram> cut_histograms(std::span<const std::uint32_t> words, std::size_t views, float peak);

// The bin of a value relative to the standard-range white: 256 bins up to the white, then 16
// per doubling up to bin 319.
std::uint32_t histogram_bin(float value);

}  // namespace nuvra::video::pipeline::edit_chain
