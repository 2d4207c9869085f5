#include "ui/text/row_labels.h"

#include <algorithm>
#include <string>

#include "ui/draw.h"
#include "ui/text/text_draw.h"
#include "ui/tooltip_offer.h"

namespace nuvra::ui {
namespace {

constexpr std::uint8_t kLabelSize = 4;
constexpr float kLabelLineHeight = 22.5f;
constexpr Rgba kLabel{1, 1, 1, 0.92f};
constexpr Rgba kDimmed{1, 1, 1, 0.25f};
constexpr Rgba kLeader{1, 1, 1, 0.2f};
constexpr Rgba kLeaderDimmed{1, 1, 1, 0.05f};
constexpr Rgba kSearchHit{1, 196.0f / 255.0f, 64.0f / 255.0f, 0.32f};
// Puts the text's ink in the middle of the 22-pixel label line.
constexpr float kLabelTextNudge = 2 - 3.857143f + 1.62f;

bool splits_character(std::string_view text, std::uint64_t offset) {
    return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

}  // namespace

float settings_row_label(UiContext& ctx, float x, float width, float y, std::int32_t icon, std::string_view label,
                         bool is_dimmed) {
    const float top = y + 14;
    const Rgba colour = is_dimmed ? kDimmed : kLabel;
    if (icon >= 0) {
        ctx_draw_icon(ctx, {x, top, 22, 22}, icon, colour);
        x += 28;
        width = std::max(width - 28, 0.0f);
    }
    const std::string shown = ctx_ellipsize_text(ctx, kLabelSize, label, width);
    float shown_width = 0;
    if (!shown.empty()) {
        const float text_y = top + kLabelTextNudge;
        ctx_draw_text(ctx, x, text_y, kLabelSize, colour, shown);
        shown_width = ctx_measure_text(ctx, kLabelSize, shown);
        ctx_tooltip_if_shortened(ctx, {x, text_y, shown_width, kLabelLineHeight}, {shown, label});
    }
    const float leader_x = x + shown_width + 16;
    if (const float length = x + width - leader_x; length > 0)
        ctx_fill_rect(ctx, {leader_x, top + 11 - 0.5f, length, 1}, is_dimmed ? kLeaderDimmed : kLeader, 0, 0.5f);
    return top + 22 + 6;
}

void search_hits_draw(UiContext& ctx, float x, float y, std::string_view text,
                      std::pair<std::uint64_t, std::uint64_t> shown,
                      std::span<const std::pair<std::uint64_t, std::uint64_t>> hits) {
    for (const auto& [hit_start, hit_end] : hits) {
        const std::uint64_t start = std::max(hit_start, shown.first);
        const std::uint64_t end = std::min(hit_end, shown.second);
        if (start >= end || end > text.size() || shown.first > start) continue;
        if (splits_character(text, shown.first) || splits_character(text, start) || splits_character(text, end))
            continue;
        const float before = ctx_measure_text(ctx, kLabelSize, text.substr(shown.first, start - shown.first));
        const float marked = ctx_measure_text(ctx, kLabelSize, text.substr(start, end - start));
        ctx_fill_rect(ctx, {x + before - 2, y, marked + 4, kLabelLineHeight}, kSearchHit, 4, 0.5f);
    }
}

}  // namespace nuvra::ui
