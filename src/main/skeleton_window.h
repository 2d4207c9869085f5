// A window that shows one fixed colour through a Vulkan swapchain until it is closed. It stands
// in for the render window until that exists. Main thread only.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace nuvra::main {

// The colour the window is cleared to, 8-bit per channel; tests look for it on screen.
struct SkeletonColour {
    std::uint8_t r = 0x1E, g = 0x3A, b = 0x5F;
};

// Runs until the window is closed. Fails when no window or Vulkan device can be made.
Result<void> run_skeleton_window(SkeletonColour colour = {});

}  // namespace nuvra::main
