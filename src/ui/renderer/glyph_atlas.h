// Where rasterised glyphs live in the one-channel glyph texture the UI's text is drawn from: a
// shelf packer over a square texture, keyed by face, glyph and pixel size, with the coverage of
// every placed glyph kept so that the texture can be filled again after a repack. Glyphs used by
// the frame being prepared are marked and never give up their place; when the texture is full,
// the unmarked ones go (a repack), and only when the marked ones alone do not fit does the texture
// grow. The GPU texture is the renderer's: it writes what `take_uploads` hands out. Plain values;
// render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/text/text.h"

namespace nuvra::ui {

struct GlyphKey {
    std::uint32_t face = 0, glyph = 0;
    std::uint32_t size_64ths = 0;  // pixel size in 1/64 px
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return (std::size_t{k.face} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{k.glyph} << 20) ^ k.size_64ths;
    }
};

// A placed glyph: its texels in the atlas and its corner relative to the pen on the baseline
// (left, and top upwards as FreeType gives it). An empty glyph (a space) has width 0.
struct GlyphPlace {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t left = 0, top = 0;
};

// One rect of coverage to write into the texture.
struct GlyphUpload {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    const std::vector<std::uint8_t>* coverage = nullptr;  // valid until the next `place`
};

class GlyphAtlas {
public:
    // `size` x `size` texels, growing by doubling up to `max_size`.
    GlyphAtlas(std::uint32_t size, std::uint32_t max_size);

    // The glyph's place, rasterising it with `fonts` the first time; marks it used this frame.
    // None when even a texture of the largest size cannot hold this frame's glyphs.
    std::optional<GlyphPlace> place(text::FontSet& fonts, const GlyphKey& key);
    // The same with a bitmap given (tests, and glyphs rasterised elsewhere).
    std::optional<GlyphPlace> place(const GlyphKey& key, const text::GlyphBitmap& bitmap);

    // The end of a frame: every glyph may give up its place again.
    void clear_marks();

    std::uint32_t size() const { return size_; }
    // Counts every repack and growth: places handed out before a change of it are stale.
    std::uint32_t generation() const { return generation_; }
    // The writes owed to the texture since the last call; after a repack or growth, every glyph
    // (the texture is to be cleared or made anew first: `needs_full_refill`).
    std::vector<GlyphUpload> take_uploads();
    bool needs_full_refill() const { return is_refill_owed_; }
    std::size_t glyph_count() const { return glyphs_.size(); }

private:
    struct Entry {
        text::GlyphBitmap bitmap;
        GlyphPlace place;
        bool is_marked = false;
    };
    struct Shelf {
        std::uint32_t y = 0, height = 0, used_width = 0;
    };
    bool pack(Entry& entry);
    void repack(bool drop_unmarked);

    std::uint32_t size_, max_size_;
    std::uint32_t generation_ = 0;
    bool is_refill_owed_ = true;
    std::unordered_map<GlyphKey, Entry, GlyphKeyHash> glyphs_;
    std::vector<Shelf> shelves_;
    std::vector<GlyphKey> pending_;  // placed since the last upload
};

}  // namespace nuvra::ui
