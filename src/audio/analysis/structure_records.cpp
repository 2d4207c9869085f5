#include "audio/analysis/structure_records.h"

#include <algorithm>
#include <cmath>

namespace nuvra::audio::analysis {

StructureFrame structure_frame_from(const MusicFrame& f) {
    StructureFrame s{};
    for (std::size_t j = 0; j < 8; ++j) {
        float sum = 0;
        for (std::size_t k = 0; k < 8; ++k) sum += f[kSlotBandLevel + 8 * j + k];
        s[j] = sum / 8.0f;
    }
    for (std::size_t k = 0; k < 12; ++k) s[kColChroma + k] = f[kSlotChroma + k];
    s[kColFlux] = f[kSlotFlux];
    s[kColLowFlux] = f[kSlotFlux + 1];
    s[kColLevel] = f[kSlotLevel];
    s[kColBrightness] = f[kSlotBrightness];
    s[kColWidth] = f[kSlotWidth];
    s[kColBass] = f[kSlotBass];
    return s;
}

double median_beat_interval(std::span<const double> beats) {
    if (beats.size() < 2) return 50.0;
    std::vector<double> diffs;
    diffs.reserve(beats.size() - 1);
    for (std::size_t i = 1; i < beats.size(); ++i) diffs.push_back(beats[i] - beats[i - 1]);
    std::sort(diffs.begin(), diffs.end());
    return diffs[diffs.size() / 2];
}

float upper_median(std::vector<float>& values) {
    if (values.empty()) return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

std::uint64_t round_to_count(double v) {
    if (!(v > 0)) return 0;
    return static_cast<std::uint64_t>(std::round(v));
}

}  // namespace nuvra::audio::analysis
