// Thumbnail atlases: panels hand in small decoded pictures with a 64-bit key every frame they
// want them shown; each picture lives in a tile of one atlas texture, so that all pictures of a
// layer draw with one instanced draw. This is the CPU half (tiles, keys, ages, converted pixels
// waiting for upload) that the UI context keeps; the renderer owns the texture and writes the
// pending uploads before the frame's passes. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/geometry.h"
#include "ui/records.h"

namespace nuvra::ui {

inline constexpr std::size_t kThumbSlots = 128;

struct ThumbSlot {
    bool is_used = false;
    std::uint64_t key = 0;
    std::uint64_t last_used = 0;  // the atlas generation of the frame that last asked for it
    std::uint32_t width = 0, height = 0;
};

// Converted pixels (opaque RGBA8 over the atlas background) waiting for the renderer.
struct ThumbUpload {
    std::uint32_t slot = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// How a picture's alpha is read when it is laid over the atlas background.
enum class ThumbAlpha : std::uint8_t { Straight, Premultiplied };

struct ThumbAtlas {
    std::string_view label;  // the texture's label
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint32_t columns = 0, rows = 0;
    ThumbAlpha alpha = ThumbAlpha::Premultiplied;
    std::uint8_t batch = picture_batch::FileThumbs;  // the picture batch that draws its tiles
    std::array<ThumbSlot, kThumbSlots> slots{};
    std::vector<ThumbUpload> pending;
    std::uint64_t generation = 0;  // +1 every frame begin (and every hidden-UI frame)

    std::uint32_t texture_width() const { return columns * tile_width; }
    std::uint32_t texture_height() const { return rows * tile_height; }
};

// Subtitle line pictures: 320 x 32 tiles, 4 x 32, straight alpha.
ThumbAtlas line_thumbs_atlas();
// File-browser thumbnails: 256 x 256 tiles, 16 x 8, premultiplied alpha.
ThumbAtlas file_thumbs_atlas();

// Every stored texel is laid over this opaque colour.
inline constexpr std::array<std::uint8_t, 3> kThumbBackground{24, 26, 30};

// The UV rect of the picture's tile: found by key and size, else converted into a free tile or
// the least recently used one and queued for upload. None when the picture is empty, larger than
// a tile, shorter than 4 x width x height bytes, or every tile was asked for in this frame.
std::optional<UvRect> thumb_atlas_get(ThumbAtlas& atlas, std::uint64_t key, std::uint32_t width,
                                      std::uint32_t height, std::span<const std::uint8_t> pixels);

// One decoded RGBA8 picture, rows top to bottom without padding.
struct ThumbPicture {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> pixels;
};

struct UiContext;

// A file-browser thumbnail (premultiplied alpha) in `rect` on the current layer; a stereo pair
// shows its left picture to the left eye and its right picture to the right eye. False, drawing
// nothing, when either picture cannot be placed.
bool thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& picture, float corner_radius);
bool thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& left, const ThumbPicture& right,
                float corner_radius);
// A subtitle line picture (straight alpha) with corner radius 3; nothing when it cannot be placed.
void line_thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& picture);

}  // namespace nuvra::ui
