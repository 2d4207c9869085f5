#include "ui/renderer/glyph_atlas.h"

#include <algorithm>
#include <cmath>

namespace nuvra::ui {
namespace {
// Texels left empty right of and below every glyph, so that neighbours never touch.
constexpr std::uint32_t kPadding = 1;
}  // namespace

GlyphAtlas::GlyphAtlas(std::uint32_t size, std::uint32_t max_size)
    : size_(std::max(size, 16u)), max_size_(std::max(max_size, std::max(size, 16u))) {}

std::optional<GlyphPlace> GlyphAtlas::place(text::FontSet& fonts, const GlyphKey& key) {
    if (auto found = glyphs_.find(key); found != glyphs_.end()) {
        found->second.is_marked = true;
        return found->second.place;
    }
    auto bitmap = fonts.rasterize(key.face, key.glyph, static_cast<float>(key.size_64ths) / 64.0f);
    return place(key, bitmap ? *bitmap : text::GlyphBitmap{});
}

std::optional<GlyphPlace> GlyphAtlas::place(const GlyphKey& key, const text::GlyphBitmap& bitmap) {
    if (auto found = glyphs_.find(key); found != glyphs_.end()) {
        found->second.is_marked = true;
        return found->second.place;
    }
    Entry entry{.bitmap = bitmap, .place = {}, .is_marked = true};
    entry.place.left = bitmap.left;
    entry.place.top = bitmap.top;
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.coverage.size() < std::size_t{bitmap.width} * bitmap.height) {
        entry.place.width = entry.place.height = 0;
        return glyphs_.emplace(key, std::move(entry)).first->second.place;
    }
    if (!pack(entry)) {
        repack(true);
        while (!pack(entry)) {
            if (size_ >= max_size_) return std::nullopt;
            size_ = std::min(size_ * 2, max_size_);
            repack(false);
        }
    }
    pending_.push_back(key);
    return glyphs_.emplace(key, std::move(entry)).first->second.place;
}

bool GlyphAtlas::pack(Entry& entry) {
    const std::uint32_t w = entry.bitmap.width + kPadding, h = entry.bitmap.height + kPadding;
    if (w > size_ || h > size_) return false;
    Shelf* best = nullptr;
    for (Shelf& shelf : shelves_)
        if (shelf.height >= h && shelf.used_width + w <= size_ && (!best || shelf.height < best->height)) best = &shelf;
    if (!best) {
        const std::uint32_t top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
        if (top + h > size_) return false;
        shelves_.push_back({top, h, 0});
        best = &shelves_.back();
    }
    entry.place.x = best->used_width;
    entry.place.y = best->y;
    entry.place.width = entry.bitmap.width;
    entry.place.height = entry.bitmap.height;
    best->used_width += w;
    return true;
}

void GlyphAtlas::repack(bool drop_unmarked) {
    ++generation_;
    is_refill_owed_ = true;
    pending_.clear();
    shelves_.clear();
    if (drop_unmarked) std::erase_if(glyphs_, [](const auto& item) { return !item.second.is_marked; });
    // Tallest first packs shelves tightly.
    std::vector<Entry*> order;
    for (auto& [key, entry] : glyphs_)
        if (entry.place.width > 0) order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [](const Entry* a, const Entry* b) { return a->bitmap.height > b->bitmap.height; });
    for (Entry* entry : order)
        if (!pack(*entry)) entry->place.width = entry->place.height = 0;  // cannot happen below a grown size
}

void GlyphAtlas::clear_marks() {
    for (auto& [key, entry] : glyphs_) entry.is_marked = false;
}

std::vector<GlyphUpload> GlyphAtlas::take_uploads() {
    std::vector<GlyphUpload> uploads;
    auto add = [&](const Entry& e) {
        if (e.place.width > 0) uploads.push_back({e.place.x, e.place.y, e.place.width, e.place.height, &e.bitmap.coverage});
    };
    if (is_refill_owed_) {
        for (const auto& [key, entry] : glyphs_) add(entry);
    } else {
        for (const GlyphKey& key : pending_)
            if (auto found = glyphs_.find(key); found != glyphs_.end()) add(found->second);
    }
    pending_.clear();
    is_refill_owed_ = false;
    return uploads;
}

}  // namespace nuvra::ui
