#include "ui/thumb_atlas.h"

#include <algorithm>

#include "ui/context.h"

namespace nuvra::ui {
namespace {

std::uint8_t over_background(std::uint8_t c, std::uint8_t a, std::uint8_t background, ThumbAlpha alpha) {
    const std::uint32_t rest = (255u - a) * background;
    if (alpha == ThumbAlpha::Premultiplied) return static_cast<std::uint8_t>(std::min(255u, c + (rest + 127u) / 255u));
    return static_cast<std::uint8_t>((c * std::uint32_t{a} + rest + 127u) / 255u);
}

// Four bytes at a time; a trailing partial pixel is dropped.
std::vector<std::uint8_t> convert(std::span<const std::uint8_t> pixels, ThumbAlpha alpha) {
    std::vector<std::uint8_t> out(pixels.size() / 4 * 4);
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        for (std::size_t c = 0; c < 3; ++c) out[i + c] = over_background(pixels[i + c], a, kThumbBackground[c], alpha);
        out[i + 3] = 255;
    }
    return out;
}

bool in_use_this_frame(const ThumbSlot& slot, std::uint64_t generation) {
    return slot.is_used && slot.last_used == generation;
}

// A free tile first, then the least recently used one; ties go to the earlier slot.
std::optional<std::size_t> choose_slot(const ThumbAtlas& atlas) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < atlas.slots.size(); ++i) {
        const ThumbSlot& slot = atlas.slots[i];
        if (in_use_this_frame(slot, atlas.generation)) continue;
        if (!chosen) {
            chosen = i;
            continue;
        }
        const ThumbSlot& best = atlas.slots[*chosen];
        if ((!slot.is_used && best.is_used) || (slot.is_used == best.is_used && slot.last_used < best.last_used))
            chosen = i;
    }
    return chosen;
}

UvRect uv_of(const ThumbAtlas& atlas, std::size_t slot, std::uint32_t width, std::uint32_t height) {
    const float aw = static_cast<float>(atlas.texture_width()), ah = static_cast<float>(atlas.texture_height());
    const auto column = static_cast<std::uint32_t>(slot % atlas.columns);
    const auto row = static_cast<std::uint32_t>(slot / atlas.columns);
    return {(static_cast<float>(column * atlas.tile_width) + 0.5f) / aw,
            (static_cast<float>(row * atlas.tile_height) + 0.5f) / ah,
            static_cast<float>(std::max(width, 1u) - 1) / aw, static_cast<float>(std::max(height, 1u) - 1) / ah};
}

// Steps shared by both atlases after their own rejections.
std::optional<UvRect> place(ThumbAtlas& atlas, std::uint64_t key, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> pixels) {
    if (width > atlas.tile_width || height > atlas.tile_height) return std::nullopt;
    const auto hit = std::find_if(atlas.slots.begin(), atlas.slots.end(), [&](const ThumbSlot& slot) {
        return slot.is_used && slot.key == key && slot.width == width && slot.height == height;
    });
    std::size_t index = 0;
    if (hit != atlas.slots.end()) {
        index = static_cast<std::size_t>(hit - atlas.slots.begin());
    } else {
        std::vector<std::uint8_t> converted = convert(pixels, atlas.alpha);
        if (converted.size() < std::size_t{4} * width * height) return std::nullopt;
        const auto chosen = choose_slot(atlas);
        if (!chosen) return std::nullopt;
        index = *chosen;
        atlas.slots[index] = {.is_used = true, .key = key, .last_used = atlas.generation, .width = width, .height = height};
        atlas.pending.push_back({static_cast<std::uint32_t>(index), width, height, std::move(converted)});
    }
    atlas.slots[index].last_used = atlas.generation;
    return uv_of(atlas, index, width, height);
}

void record_picture(UiContext& ctx, std::uint8_t batch, Rect rect, UvRect left, UvRect right, float corner_radius) {
    const OpacityGroup group = ctx_group(ctx);
    const ClipEntry* clip = ctx_clip_in_force(ctx);
    ctx.layers[ctx_current_layer(ctx)].pictures[batch].push_back({
        .x = ctx.offset_x + (group.x_offset + rect.x) * ctx.scale,
        .y = ctx.offset_y + rect.y * ctx.scale,
        .w = rect.w * ctx.scale,
        .h = rect.h * ctx.scale,
        .left = left,
        .depth = group.depth,
        .alpha = group.alpha,
        .corner_radius = corner_radius * ctx.scale,
        .clip = clip ? to_physical(ctx, clip->clip) : kUnclipped,
        .right = right,
    });
}

}  // namespace

ThumbAtlas line_thumbs_atlas() {
    return {.label = "ui-line-thumbs", .tile_width = 320, .tile_height = 32, .columns = 4, .rows = 32,
            .alpha = ThumbAlpha::Straight, .batch = picture_batch::LineThumbs};
}

ThumbAtlas file_thumbs_atlas() {
    return {.label = "ui-file-thumbs", .tile_width = 256, .tile_height = 256, .columns = 16, .rows = 8,
            .alpha = ThumbAlpha::Premultiplied, .batch = picture_batch::FileThumbs};
}

std::optional<UvRect> thumb_atlas_get(ThumbAtlas& atlas, std::uint64_t key, std::uint32_t width,
                                      std::uint32_t height, std::span<const std::uint8_t> pixels) {
    if (width == 0 || height == 0) return std::nullopt;
    return place(atlas, key, width, height, pixels);
}

bool thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& picture, float corner_radius) {
    ThumbAtlas& atlas = ctx.thumbs[thumb_atlas::File];
    const auto uv = thumb_atlas_get(atlas, key * 2, picture.width, picture.height, picture.pixels);
    if (!uv) return false;
    record_picture(ctx, atlas.batch, rect, *uv, *uv, corner_radius);
    return true;
}

bool thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& left, const ThumbPicture& right,
                float corner_radius) {
    ThumbAtlas& atlas = ctx.thumbs[thumb_atlas::File];
    const auto uv_left = thumb_atlas_get(atlas, key * 2, left.width, left.height, left.pixels);
    if (!uv_left) return false;
    const auto uv_right = thumb_atlas_get(atlas, key * 2 + 1, right.width, right.height, right.pixels);
    if (!uv_right) return false;
    record_picture(ctx, atlas.batch, rect, *uv_left, *uv_right, corner_radius);
    return true;
}

void line_thumb_draw(UiContext& ctx, Rect rect, std::uint64_t key, const ThumbPicture& picture) {
    if (picture.pixels.size() < std::size_t{4} * picture.width * picture.height) return;
    ThumbAtlas& atlas = ctx.thumbs[thumb_atlas::Line];
    const auto uv = place(atlas, key, picture.width, picture.height, picture.pixels);
    if (!uv) return;
    record_picture(ctx, atlas.batch, rect, *uv, *uv, 3.0f);
}

}  // namespace nuvra::ui
