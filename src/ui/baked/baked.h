// The pictures baked into the program and their decoding: the 145 icons of the icon atlas (with
// the mip chain of their coverage masks), the four pointer pictures and the logo. They are part
// of the program, so a picture that does not decode is a broken build: the error texts say so and
// callers treat them as fatal. Start-up decodes icons and pointers on the prefetch threads
// "icon-atlas" and "cursor-sprites"; the render thread takes the results. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/prefetch.h"
#include "core/result.h"

namespace nuvra::ui::baked {

// 8-bit RGBA, rows top to bottom without padding.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Any PNG (grey, palette, with or without alpha, 16-bit) as 8-bit RGBA; the error is libpng's.
Result<Picture> decode_png_rgba(std::span<const std::uint8_t> png);

// The logo: 640 x 400, RGBA.
std::span<const std::uint8_t> logo_png();

// ---- Icon atlas -------------------------------------------------------------------------------

inline constexpr std::uint32_t kIconCount = 145;
inline constexpr std::uint32_t kIconSize = 256;
inline constexpr std::uint32_t kIconLevels = 9;  // 256 x 256 down to 1 x 1

// The coverage masks of every icon: level n holds all icons at (256 >> n) squared texels, one
// byte each, icon after icon, rows top to bottom.
struct IconAtlas {
    std::array<std::vector<std::uint8_t>, kIconLevels> levels;
    std::uint32_t level_count = kIconLevels;
};

// The embedded icon PNGs in atlas order.
std::span<const std::span<const std::uint8_t>> icon_pngs();

// Builds the masks from the embedded icons. Errors: an icon that does not decode ("icon PNG
// could not be decoded; ...") or is not 256 x 256 ("icon layer {} has unexpected dimensions").
Result<IconAtlas> icon_atlas_build();
// The same from any list of 256 x 256 PNGs (the atlas has as many layers as PNGs given).
Result<IconAtlas> icon_atlas_from_pngs(std::span<const std::span<const std::uint8_t>> pngs);
// One icon's next mip level: each texel the rounded mean of a 2 x 2 block, (a + b + c + d + 2) >> 2.
std::vector<std::uint8_t> halve_mask(std::span<const std::uint8_t> mask, std::uint32_t size);

// ---- Pointer pictures -------------------------------------------------------------------------

// The arrow at 134 x 192 and 534 x 768, then the pipette at 192 x 192 and 768 x 768.
struct CursorImages {
    std::array<Picture, 4> pictures;
};
// Error: "baked cursor PNG invalid: " and the decoder's reason.
Result<CursorImages> cursor_images_load();

// ---- Prefetch threads -------------------------------------------------------------------------

template <class T>
using BakedPrefetch = std::shared_ptr<Prefetch<Result<T>>>;

// Start "icon-atlas" / "cursor-sprites"; empty, after logging "icon atlas prefetch not started: "
// or "cursor sprite prefetch not started: " and the reason, when the thread cannot start.
BakedPrefetch<IconAtlas> start_icon_atlas_prefetch();
BakedPrefetch<CursorImages> start_cursor_sprites_prefetch();
// The thread's result (waiting for it), else built on the calling thread.
Result<IconAtlas> take_icon_atlas(const BakedPrefetch<IconAtlas>& prefetch);
Result<CursorImages> take_cursor_images(const BakedPrefetch<CursorImages>& prefetch);

}  // namespace nuvra::ui::baked
