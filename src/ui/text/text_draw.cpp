#include "ui/text/text_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utf8.h"
#include "ui/text/text.h"

namespace nuvra::ui {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::array<std::array<float, 2>, 8> kOutlineSteps{
    {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}}};

struct Clip {
    bool is_clipped = false;
    std::array<std::int32_t, 4> rect{};
};

// The clip in force in physical pixels, limited to +-1e9.
Clip entry_clip(const UiContext& ctx) {
    const ClipEntry* entry = ctx_clip_in_force(ctx);
    if (!entry) return {};
    const Corners c = to_physical(ctx, entry->clip);
    return {true,
            {saturate_i32(std::max(c.x0, -1e9f)), saturate_i32(std::max(c.y0, -1e9f)), saturate_i32(std::min(c.x1, 1e9f)),
             saturate_i32(std::min(c.y1, 1e9f))}};
}

// Steps 1 to 3 and 5 of every drawing operation: extent, group values, layer and position.
struct Queued {
    OpacityGroup group;
    std::uint8_t layer = layer::Base;
    float x = 0, y = 0;  // physical
};

Queued queue_at(UiContext& ctx, float x, float y, float bottom) {
    ctx_extend_content(ctx, bottom);
    Queued q{.group = ctx_group(ctx), .layer = ctx_current_layer(ctx)};
    q.x = ctx.offset_x + (x + q.group.x_offset) * ctx.scale;
    q.y = ctx.offset_y + y * ctx.scale;
    return q;
}

// An empty layout, with the storage of one of last frame's when there is one.
TextLayout take_layout(UiContext& ctx) {
    if (ctx.spare_layouts.empty()) return {};
    TextLayout layout = std::move(ctx.spare_layouts.back());
    ctx.spare_layouts.pop_back();
    return layout;
}

void push_entry(UiContext& ctx, const Queued& q, TextLayout layout, const Clip& clip, float dx, float dy, Rgba colour) {
    ctx.text[q.layer].push_back({.layout = std::move(layout),
                                 .is_clipped = clip.is_clipped,
                                 .clip = clip.rect,
                                 .x = q.x + dx,
                                 .y = q.y + dy,
                                 .depth = q.group.depth,
                                 .colour = pack_argb(colour.with_alpha(colour.a * q.group.alpha))});
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t saturate_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::uint32_t pack_argb(Rgba colour) {
    const auto channel = [](float v) -> std::uint32_t {
        if (std::isnan(v)) return 0;
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    };
    return channel(colour.a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
}

void ctx_draw_text(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour, std::string_view text) {
    const Queued q = queue_at(ctx, x, y, y + font_size_row(size_index).size_px);
    if (!ctx.fonts) return;
    const Clip clip = entry_clip(ctx);
    TextLayout layout = take_layout(ctx);
    text::text_layout_into(*ctx.fonts, size_index, ctx.scale, text, layout);
    if (size_index == kOutlinedFontSize) {
        const Rgba outline{0, 0, 0, 0.8f};
        for (const auto& [sx, sy] : kOutlineSteps) {
            TextLayout copy = take_layout(ctx);
            copy = layout;
            push_entry(ctx, q, std::move(copy), clip, sx * ctx.scale, sy * ctx.scale, outline);
        }
    }
    push_entry(ctx, q, std::move(layout), clip, 0, 0, colour);
}

void ctx_draw_text_right(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                         std::string_view text) {
    const Queued q = queue_at(ctx, x, y, y + font_size_row(size_index).size_px);
    if (!ctx.fonts) return;
    TextLayout layout = take_layout(ctx);
    const float width = text::text_layout_into(*ctx.fonts, size_index, ctx.scale, text, layout);
    push_entry(ctx, q, std::move(layout), entry_clip(ctx), -width, 0, colour);
}

void ctx_draw_text_clipped(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                           std::string_view text, Rect box) {
    const Queued q = queue_at(ctx, x, y, y + font_size_row(size_index).size_px);
    if (!ctx.fonts) return;
    Corners current = kUnclipped;
    if (const ClipEntry* entry = ctx_clip_in_force(ctx)) current = to_physical(ctx, entry->clip);
    const float bx0 = ctx.offset_x + (box.x + q.group.x_offset) * ctx.scale;
    const float by0 = ctx.offset_y + box.y * ctx.scale;
    const float bx1 = bx0 + box.w * ctx.scale, by1 = by0 + box.h * ctx.scale;
    const Clip clip{true,
                    {saturate_i32(max_keep(current.x0, bx0)), saturate_i32(max_keep(current.y0, by0)),
                     saturate_i32(min_keep(current.x1, bx1)), saturate_i32(min_keep(current.y1, by1))}};
    TextLayout layout = take_layout(ctx);
    text::text_layout_into(*ctx.fonts, size_index, ctx.scale, text, layout);
    push_entry(ctx, q, std::move(layout), clip, 0, 0, colour);
}

float ctx_draw_text_wrapped(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                            std::string_view text, float width) {
    if (!ctx.fonts) return 0;
    TextLayout layout = take_layout(ctx);
    const float height =
        text::text_layout_wrapped_into(*ctx.fonts, size_index, ctx.scale, text, width * ctx.scale, layout) / ctx.scale;
    const Queued q = queue_at(ctx, x, y, y + height);
    push_entry(ctx, q, std::move(layout), entry_clip(ctx), 0, 0, colour);
    return height;
}

float ctx_measure_text(UiContext& ctx, std::uint8_t size_index, std::string_view text) {
    if (!ctx.fonts) return 0;
    return text::text_measure(*ctx.fonts, size_index, 1.0f, text);
}

float ctx_text_height(UiContext& ctx, std::uint8_t size_index, std::string_view text, float width) {
    if (!ctx.fonts) return 0;
    return text::text_layout_wrapped(*ctx.fonts, size_index, ctx.scale, text, width * ctx.scale).extent / ctx.scale;
}

std::string ctx_ellipsize_text(UiContext& ctx, std::uint8_t size_index, std::string_view text, float max_width) {
    if (!(max_width > 0)) return {};
    if (ctx_measure_text(ctx, size_index, text) <= max_width) return std::string(text);
    std::vector<std::size_t> ends;  // byte end of the first k characters, k = 1..n
    for (std::size_t i = 0; i < text.size();) {
        utf8::next_code_point(text, i);
        ends.push_back(i);
    }
    const auto candidate = [&](std::size_t k) {
        std::string shortened(utf8::trim_end(text.substr(0, k == 0 ? 0 : ends[k - 1])));
        shortened += kEllipsis;
        return shortened;
    };
    std::size_t lo = 0, hi = ends.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (ctx_measure_text(ctx, size_index, candidate(mid)) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string best = candidate(lo);
    return ctx_measure_text(ctx, size_index, best) <= max_width ? best : std::string();
}

std::vector<CaretStop> text_caret_stops(UiContext& ctx, std::string_view text) {
    std::vector<CaretStop> stops{{0, 0}};
    if (!ctx.fonts) return stops;
    const TextLayout layout = text::text_layout(*ctx.fonts, 4, 1.0f, text).layout;
    if (!layout.lines.empty()) {
        const TextLine& line = layout.lines.front();
        for (std::uint32_t i = 0; i < line.glyph_count; ++i) {
            const PlacedGlyph& g = layout.glyphs[line.first_glyph + i];
            stops.push_back({g.cluster, g.x});
        }
        stops.push_back({line.paragraph_end, line.width});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const CaretStop& a, const CaretStop& b) { return a.offset < b.offset; });
    stops.erase(std::unique(stops.begin(), stops.end(),
                            [](const CaretStop& a, const CaretStop& b) { return a.offset == b.offset; }),
                stops.end());
    return stops;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> text_line_ranges(UiContext& ctx, std::uint8_t size_index,
                                                                      std::string_view text, float width) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (!ctx.fonts) return ranges;
    const TextLayout layout =
        text::text_layout_wrapped(*ctx.fonts, size_index, ctx.scale, text, width * ctx.scale).layout;
    std::vector<std::uint64_t> starts;
    for (const TextLine& line : layout.lines) {
        std::uint64_t start = line.paragraph_start;
        if (line.glyph_count > 0) {
            std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
            for (std::uint32_t i = 0; i < line.glyph_count; ++i)
                first = std::min(first, layout.glyphs[line.first_glyph + i].cluster);
            start = first;
        }
        starts.push_back(start);
    }
    for (std::size_t i = 0; i < starts.size(); ++i)
        ranges.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : text.size());
    return ranges;
}

bool text_prepare(PreparedText& out, const UiContext& ctx, std::uint32_t width, std::uint32_t height,
                  std::uint8_t eye, float eye_separation) {
    if (std::all_of(ctx.text.begin(), ctx.text.end(), [](const auto& entries) { return entries.empty(); }))
        return false;
    out.viewport = {width, height};
    float shift = static_cast<float>(width) * eye_separation * 0.5f;
    if (eye == 1) shift = -shift;
    auto& layers = out.areas[eye == 1 ? 1 : 0];
    for (std::size_t layer = 0; layer < kLayerCount; ++layer) {
        std::vector<TextArea>& areas = layers[layer];
        areas.clear();
        for (const TextEntry& entry : ctx.text[layer]) {
            const float moved = entry.depth * shift;
            TextArea area{.layout = &entry.layout, .left = entry.x + moved, .top = entry.y, .colour = entry.colour};
            if (entry.is_clipped) {
                const std::int32_t d = saturate_i32(moved);
                area.bounds = {saturating_add(entry.clip[0], d), entry.clip[1], saturating_add(entry.clip[2], d),
                               entry.clip[3]};
            } else {
                area.bounds = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
            }
            areas.push_back(area);
        }
    }
    return true;
}

}  // namespace nuvra::ui
