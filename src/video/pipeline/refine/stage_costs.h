// src/video/pipeline/refine/stage_costs.h: the GPU cost of the fine-structure stage's groups as
// the log writes it ("lattice detection 0.42 ms, thin lines 0.10 ms"), from the frame's labelled
// pass times. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra::video::pipeline::refine {

// One group's entry: state bit 0 set when it ran; state 2 ends the list.
struct FineStageCost {
    std::uint32_t state = 0;
    float ms = 0;
};
// Lattice detection, lattice flattening, thin lines, in this order.
using FineStageCosts = std::array<FineStageCost, 3>;

inline constexpr std::uint32_t kStageRan = 1;
inline constexpr std::uint32_t kStageListEnd = 2;

// "name 0.00 ms" for each group that ran, joined by ", ", up to the first end entry.
std::string format_fine_stage_costs(const FineStageCosts& costs);

// The groups' summed times among labelled pass times ("lattice-detection", "lattice-flattening",
// "thin-lines"); none when none of them was measured.
struct PassTime {
    std::string_view label;
    float ms = 0;
};
std::optional<FineStageCosts> fine_stage_costs(std::span<const PassTime> times);

}  // namespace nuvra::video::pipeline::refine
