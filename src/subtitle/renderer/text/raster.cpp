// A shaped block into a straight-alpha image: every glyph's shadow first, then the outlines, then
// the fills, so that no outline covers a neighbouring letter.
#include <algorithm>
#include <cmath>

#include "subtitle/renderer/text/internal.h"

namespace nuvra::subtitle::renderer::text {
namespace {

void draw_coverage(Image& image, const Coverage& coverage, std::int32_t x, std::int32_t y, Rgba colour, float opacity) {
    for (std::uint32_t row = 0; row < coverage.height; ++row) {
        const std::int64_t dy = std::int64_t{y} + coverage.top + row;
        if (dy < 0 || dy >= image.height) continue;
        for (std::uint32_t col = 0; col < coverage.width; ++col) {
            const std::int64_t dx = std::int64_t{x} + coverage.left + col;
            if (dx < 0 || dx >= image.width) continue;
            const std::uint8_t a = coverage.alpha[std::size_t{row} * coverage.width + col];
            if (a == 0) continue;
            const std::uint8_t src[4] = {colour.r, colour.g, colour.b,
                                         static_cast<std::uint8_t>((std::uint32_t{colour.a} * a + 127) / 255)};
            composite_over(image.rgba.data() + (static_cast<std::size_t>(dy) * image.width + dx) * 4, src, opacity);
        }
    }
}

// A filled rectangle (block pixels, grown by `grow` on every side) at the image offset.
void draw_rect(Image& image, const RunRect& rect, float offset, float grow, Rgba colour, float opacity) {
    const auto x0 = static_cast<std::int64_t>(std::lround(rect.x + offset - grow));
    const auto y0 = static_cast<std::int64_t>(std::lround(rect.y + offset - grow));
    const auto x1 = static_cast<std::int64_t>(std::lround(rect.x + rect.width + offset + grow));
    const auto y1 = static_cast<std::int64_t>(std::lround(rect.y + rect.height + offset + grow));
    const std::uint8_t src[4] = {colour.r, colour.g, colour.b, colour.a};
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, image.height); ++y)
        for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, image.width); ++x)
            composite_over(image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4, src, opacity);
}

}  // namespace

void composite_over(std::uint8_t* dst, const std::uint8_t* src, float opacity) {
    if (src[3] == 0) return;
    if (opacity >= 1.0f && (src[3] == 255 || dst[3] == 0)) {  // the common cases: nothing to blend
        std::copy_n(src, 4, dst);
        return;
    }
    const float a = src[3] / 255.0f * std::clamp(opacity, 0.0f, 1.0f);
    if (a <= 0) return;
    const float d = dst[3] / 255.0f;
    const float out = a + d * (1 - a);
    for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<std::uint8_t>(std::clamp(std::lround((src[c] * a + dst[c] * d * (1 - a)) / out), 0l, 255l));
    dst[3] = static_cast<std::uint8_t>(std::clamp(std::lround(out * 255), 0l, 255l));
}

std::optional<Image> rasterize_block(SubtitleFonts& fonts, const ShapedBlock& block, std::uint32_t margin,
                                     float opacity) {
    SubtitleFonts::Impl& s = fonts.impl();
    // Sizes checked as doubles before any conversion: a float past 2^32 does not convert.
    const double width = std::ceil(double{block.width}) + 2.0 * margin;
    const double height = std::ceil(double{block.height}) + 2.0 * margin;
    if (!(width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
          width * height <= static_cast<double>(kMaxImagePixels)))
        return std::nullopt;
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.assign(std::size_t{image.width} * image.height * 4, 0);
    const auto pen = [&](const PlacedGlyph& g, float shift) {
        return std::pair{static_cast<std::int32_t>(std::lround(g.x + margin + shift)),
                         static_cast<std::int32_t>(std::lround(g.y + margin + shift))};
    };
    const auto m = static_cast<float>(margin);
    for (const RunRect& box : block.boxes) {
        const RunPaint& paint = block.paints[box.run];
        if (paint.shadow_px > 0) draw_rect(image, box, m + paint.shadow_px, 0, paint.shadow, opacity);
        draw_rect(image, box, m, 0, *paint.box, opacity);
    }
    for (const RunRect& line : block.decorations) {
        const RunPaint& paint = block.paints[line.run];
        if (paint.shadow_px > 0) draw_rect(image, line, m + paint.shadow_px, paint.outline_px, paint.shadow, opacity);
        if (paint.outline_px > 0) draw_rect(image, line, m, paint.outline_px, paint.outline, opacity);
    }
    for (const PlacedGlyph& g : block.glyphs) {
        const RunPaint& paint = block.paints[g.run];
        if (paint.shadow_px <= 0) continue;
        const GlyphImages& images = s.glyph_images(g.face, g.glyph, g.size_x_px, g.size_px, paint.outline_px);
        const auto [x, y] = pen(g, paint.shadow_px);
        draw_coverage(image, paint.outline_px > 0 ? images.outline : images.fill, x, y, paint.shadow, opacity);
    }
    for (const PlacedGlyph& g : block.glyphs) {
        const RunPaint& paint = block.paints[g.run];
        if (paint.outline_px <= 0) continue;
        const auto [x, y] = pen(g, 0);
        draw_coverage(image, s.glyph_images(g.face, g.glyph, g.size_x_px, g.size_px, paint.outline_px).outline, x, y, paint.outline,
                      opacity);
    }
    for (const PlacedGlyph& g : block.glyphs) {
        const RunPaint& paint = block.paints[g.run];
        const auto [x, y] = pen(g, 0);
        draw_coverage(image, s.glyph_images(g.face, g.glyph, g.size_x_px, g.size_px, paint.outline_px).fill, x, y, paint.text, opacity);
    }
    for (const RunRect& line : block.decorations) draw_rect(image, line, m, 0, block.paints[line.run].text, opacity);
    return image;
}

}  // namespace nuvra::subtitle::renderer::text
