// The logo's place and animation: the 80-byte uniform block the logo shader reads (its
// rectangle terms, opacities and a pulse on a four-second cycle), and where the start screen
// puts the logo for a window of a given size. Pure. Render thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nuvra::app::render_loop::presenter {

// One logo's place and time, as the uniform writer takes it.
struct LogoPlacement {
    float x = 0, y = 0;            // the top edge in logical units, and the size factor f
    float opacity_1 = 0, opacity_2 = 0;
    std::uint32_t width = 0, height = 0;  // the target, pixels
    float scale = 1, logical_width = 0;   // pixels per logical unit, logical width
    float seconds = 0;                    // since the loop started
    float extra = 0;
};

inline constexpr std::size_t kLogoUniformBytes = 80;
struct LogoUniforms {
    std::array<std::byte, kLogoUniformBytes> bytes{};
    bool drawn = false;  // the target has a size and an opacity is above 0
};
LogoUniforms logo_uniforms(const LogoPlacement& placement);

// The start screen's logo placement for a W x H window at UI zoom `zoom` (used only when it is
// a positive normal number, else 1.0); `seconds` goes into the record unchanged.
LogoPlacement start_screen_logo(std::uint32_t width, std::uint32_t height, float zoom, float seconds);

}  // namespace nuvra::app::render_loop::presenter
