// Helpers for UI tests: a context begun at 1920 x 1080 (scale 1) and pointer input written the
// way the render loop writes it.
#pragma once

#include <chrono>
#include <cstdint>

#include "ui/context.h"

namespace nuvra::ui::testing {

inline Instant at_ms(std::int64_t ms) { return Instant{} + std::chrono::milliseconds(1'000'000 + ms); }

inline void begin(UiContext& ctx, std::int64_t ms = 0) { ui_frame_begin(ctx, at_ms(ms), 1920, 1080, 1080); }

// Slot `slot` at (x, y) with the given flag bits.
inline void pointer(UiContext& ctx, float x, float y, std::uint32_t flags, std::uint8_t slot = 0) {
    ctx.pointers[slot] = {.is_present = true, .x = x, .y = y, .flags = flags};
}

inline constexpr std::uint32_t kPressRelease = pointer_flag::Pressed | pointer_flag::Released;
inline constexpr std::uint32_t kPress = pointer_flag::Pressed | pointer_flag::Held;

}  // namespace nuvra::ui::testing
