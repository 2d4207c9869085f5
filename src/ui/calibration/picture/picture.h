// The display calibration's test picture: one per eye, made on the CPU. A grey field with a big
// letter naming the eye, a row of six colour patches whose height differs between the eyes, and
// the small letters that label the two possible row heights. A viewer whose display sends each
// picture to the right eye sees the big "L" with the left eye and the rows where the labels say.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::ui::calibration {

inline constexpr std::uint32_t kPictureWidth = 1920, kPictureHeight = 1080;

// The patch row's first pixel row: 420 for the left eye, 580 for the right; 90 rows high.
std::uint32_t patch_row_top(bool right_eye);

// 1920 x 1080 RGBA8 (alpha 255), rows top to bottom.
std::vector<std::uint8_t> calibration_picture_build(bool right_eye);

// An RGB8 picture the letters are drawn into.
struct RgbCanvas {
    std::span<std::uint8_t> pixels;  // width x height x 3
    std::uint32_t width = 0, height = 0;
};

// Draws "L" or "R" of the small stroke font with its top-left at (x, y), `size` pixels tall
// (0.6 x size wide), anti-aliased over what is there; `colour` holds red in its low byte, then
// green, then blue. Any other letter draws nothing. Clipped at the canvas's edges.
void draw_stroke_letter(RgbCanvas canvas, char letter, float x, float y, float size, std::uint32_t colour);

}  // namespace nuvra::ui::calibration
