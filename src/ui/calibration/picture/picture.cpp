#include "ui/calibration/picture/picture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvra::ui::calibration {
namespace {

struct Segment {
    float x0, y0, x1, y1;
};

constexpr std::array<Segment, 2> kLetterL{{{0, 0, 0, 1}, {0, 1, 0.9f, 1}}};
constexpr std::array<Segment, 7> kLetterR{{{0, 0, 0, 1},
                                           {0, 0, 0.65f, 0},
                                           {0.65f, 0, 0.95f, 0.15f},
                                           {0.95f, 0.15f, 0.95f, 0.35f},
                                           {0.95f, 0.35f, 0.65f, 0.5f},
                                           {0.65f, 0.5f, 0, 0.5f},
                                           {0.4f, 0.5f, 1, 1}}};

struct Patch {
    std::uint32_t x;
    std::array<std::uint8_t, 3> colour;
};
constexpr std::array<Patch, 6> kPatches{{{340, {255, 255, 255}},
                                         {560, {0, 0, 0}},
                                         {780, {230, 40, 40}},
                                         {1000, {40, 200, 60}},
                                         {1220, {50, 90, 240}},
                                         {1440, {240, 220, 40}}}};
constexpr std::uint32_t kPatchWidth = 150, kPatchHeight = 90;

std::span<const Segment> segments_of(char letter) {
    if (letter == 'L') return kLetterL;
    if (letter == 'R') return kLetterR;
    return {};
}

float distance_to_segment(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float length_sq = dx * dx + dy * dy;
    const float t = length_sq > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length_sq, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

void draw_segment(RgbCanvas canvas, const Segment& s, float x, float y, float size, std::uint32_t colour) {
    const float w = 0.5f * 0.14f * size;
    const float ax = x + 0.6f * size * s.x0, ay = y + size * s.y0;
    const float bx = x + 0.6f * size * s.x1, by = y + size * s.y1;
    const auto lower = [](float v, std::uint32_t) { return std::max(0.0f, std::floor(v)); };
    const auto upper = [](float v, std::uint32_t limit) { return std::min(static_cast<float>(limit), std::ceil(v)); };
    const float x_begin = lower(std::min(ax, bx) - w - 1, canvas.width);
    const float x_end = upper(std::max(ax, bx) + w + 1, canvas.width);
    const float y_begin = lower(std::min(ay, by) - w - 1, canvas.height);
    const float y_end = upper(std::max(ay, by) + w + 1, canvas.height);
    const std::array<float, 3> channels{static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                                        static_cast<float>((colour >> 16) & 0xFF)};
    for (auto py = static_cast<std::uint32_t>(y_begin); static_cast<float>(py) < y_end; ++py) {
        for (auto px = static_cast<std::uint32_t>(x_begin); static_cast<float>(px) < x_end; ++px) {
            const float d = distance_to_segment(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, ax, ay, bx, by);
            const float c = std::clamp(w + 0.5f - d, 0.0f, 1.0f);
            if (c <= 0) continue;
            std::uint8_t* pixel = &canvas.pixels[(std::size_t{py} * canvas.width + px) * 3];
            for (std::size_t k = 0; k < 3; ++k)
                pixel[k] = static_cast<std::uint8_t>(
                    std::clamp(std::round(c * channels[k] + (1 - c) * static_cast<float>(pixel[k])), 0.0f, 255.0f));
        }
    }
}

}  // namespace

std::uint32_t patch_row_top(bool right_eye) { return right_eye ? 580 : 420; }

void draw_stroke_letter(RgbCanvas canvas, char letter, float x, float y, float size, std::uint32_t colour) {
    for (const Segment& segment : segments_of(letter)) draw_segment(canvas, segment, x, y, size, colour);
}

std::vector<std::uint8_t> calibration_picture_build(bool right_eye) {
    std::vector<std::uint8_t> rgb(std::size_t{kPictureWidth} * kPictureHeight * 3, 128);
    const RgbCanvas canvas{rgb, kPictureWidth, kPictureHeight};
    if (right_eye)
        draw_stroke_letter(canvas, 'R', 1760, 50, 120, 0xFFFFFF);
    else
        draw_stroke_letter(canvas, 'L', 90, 50, 120, 0xFFFFFF);
    draw_stroke_letter(canvas, 'L', 238, 445, 40, 0xC8C8C8);
    draw_stroke_letter(canvas, 'R', 238, 605, 40, 0xC8C8C8);
    const std::uint32_t top = patch_row_top(right_eye);
    const std::uint32_t bottom = std::min(top + kPatchHeight, kPictureHeight);
    for (std::uint32_t y = top; y < bottom; ++y)
        for (const Patch& patch : kPatches)
            for (std::uint32_t x = patch.x; x < patch.x + kPatchWidth; ++x)
                std::copy(patch.colour.begin(), patch.colour.end(), &rgb[(std::size_t{y} * kPictureWidth + x) * 3]);
    std::vector<std::uint8_t> rgba(std::size_t{kPictureWidth} * kPictureHeight * 4);
    for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        rgba[j] = rgb[i];
        rgba[j + 1] = rgb[i + 1];
        rgba[j + 2] = rgb[i + 2];
        rgba[j + 3] = 255;
    }
    return rgba;
}

}  // namespace nuvra::ui::calibration
