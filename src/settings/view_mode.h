// ViewMode: how the two eyes are stored in a source picture, or whether they are made from depth.
// One enum for the settings (the default input format), the window side, the render loop and the
// video pipeline; its underlying values are the one-byte input-format code.
#pragma once

#include <cstdint>

namespace nuvra::settings {

enum class ViewMode : std::uint8_t { TwoD, DepthDriven, SbsHalf, SbsFull, TbHalf, TbFull, RowInterleaved, Rgbd };
inline constexpr std::uint8_t kViewModeCount = 8;

// The modes whose eyes are made from depth rather than read from the picture.
constexpr bool made_from_depth(ViewMode mode) { return mode == ViewMode::DepthDriven || mode == ViewMode::Rgbd; }
// The packed modes: both eyes stored side by side, above each other or in alternate rows.
constexpr bool is_packed(ViewMode mode) { return mode >= ViewMode::SbsHalf && mode <= ViewMode::RowInterleaved; }

}  // namespace nuvra::settings
