#include "video/pipeline/edit_chain/params/histogram_plan.h"

#include <algorithm>
#include <cmath>

namespace nuvra::video::pipeline::edit_chain {

HistogramPlan histogram_plan(std::uint32_t width, std::uint32_t height) {
    HistogramPlan p;
    p.step = std::max(1u, (std::max(width, height) + 1023) / 1024);
    p.columns = (width + p.step - 1) / p.step;
    p.rows = (height + p.step - 1) / p.step;
    p.samples = p.columns * p.rows;
    p.workgroups = p.samples == 0 ? 1 : std::min((p.samples + 255) / 256, 64u);
    return p;
}

std::vector<EditorHistogram> cut_histograms(std::span<const std::uint32_t> words, std::size_t views, float peak) {
    std::vector<EditorHistogram> out;
    const std::size_t fit = words.size() / kHistogramWordsPerView;
    for (std::size_t v = 0; v < std::min(views, fit); ++v) {
        const auto record = words.subspan(v * kHistogramWordsPerView, kHistogramWordsPerView);
        EditorHistogram h;
        h.counts.assign(record.begin(), record.begin() + kHistogramBins * kHistogramChannels);
        std::copy(record.begin() + kHistogramBins * kHistogramChannels, record.end(), h.further.begin());
        h.peak = peak;
        out.push_back(std::move(h));
    }
    return out;
}

std::uint32_t histogram_bin(float value) {
    if (!(value > 0)) return 0;
    if (value <= 1) return std::min(255u, static_cast<std::uint32_t>(value * 255.0f + 0.5f));
    const float above = 256.0f + 16.0f * std::log2(value);
    return std::min(319u, static_cast<std::uint32_t>(above));
}

}  // namespace nuvra::video::pipeline::edit_chain
