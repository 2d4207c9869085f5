#include "video/pipeline/refine/stage_costs.h"

#include <fmt/format.h>

namespace nuvra::video::pipeline::refine {

std::string format_fine_stage_costs(const FineStageCosts& costs) {
    static constexpr std::string_view kNames[] = {"lattice detection", "lattice flattening", "thin lines"};
    std::string text;
    for (std::size_t i = 0; i < costs.size(); ++i) {
        if (costs[i].state == kStageListEnd) break;
        if (!(costs[i].state & kStageRan)) continue;
        if (!text.empty()) text += ", ";
        text += fmt::format("{} {:.2f} ms", kNames[i], costs[i].ms);
    }
    return text;
}

std::optional<FineStageCosts> fine_stage_costs(std::span<const PassTime> times) {
    static constexpr std::string_view kLabels[] = {"lattice-detection", "lattice-flattening", "thin-lines"};
    FineStageCosts costs{};
    bool any = false;
    for (const PassTime& t : times)
        for (std::size_t i = 0; i < costs.size(); ++i)
            if (t.label == kLabels[i]) {
                costs[i].state = kStageRan;
                costs[i].ms += t.ms;
                any = true;
            }
    if (!any) return std::nullopt;
    return costs;
}

}  // namespace nuvra::video::pipeline::refine
