#include "ui/overlay/toasts_draw.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"
#include "ui/tooltip_offer.h"

namespace nuvra::ui {
namespace {

constexpr std::size_t kShownAtOnce = 3;
constexpr std::size_t kDetailLines = 4;
constexpr std::uint8_t kTitleSize = 4, kDetailSize = 1;

struct ToastColours {
    Rgba tint, border;
};
constexpr ToastColours kInfo{{12.0f / 255, 14.0f / 255, 18.0f / 255, 0.8f}, {1, 1, 1, 0.3f}};
constexpr ToastColours kError{{64.0f / 255, 16.0f / 255, 16.0f / 255, 0.82f}, {1, 96.0f / 255, 96.0f / 255, 0.55f}};
constexpr Rgba kTitleColour{1, 1, 1, 0.92f};

struct Card {
    std::size_t index = 0;  // in the list
    toasts::ToastLook look;
    std::string title;
    std::vector<std::string> details;
    Rect rect;
};

std::vector<std::string> detail_lines(UiContext& ctx, std::string_view detail, float limit) {
    std::vector<std::string> lines;
    for (const auto& [start, end] : text_line_ranges(ctx, kDetailSize, detail, limit)) {
        if (lines.size() == kDetailLines) break;
        const std::string_view line = utf8::trim_end(detail.substr(start, end - start));
        lines.push_back(ctx_ellipsize_text(ctx, kDetailSize, line, limit));
    }
    return lines;
}

// Steps 2 to 4: which toasts show, their texts and their rects, oldest lowest.
std::vector<Card> lay_out(const toasts::ToastList& list, UiContext& ctx, Instant now, bool second_surface,
                          bool priority_only) {
    std::vector<Card> cards;
    float base = 0.75f * ctx.logical_height;
    const float limit = std::max(0.9f * ctx.logical_width - 32, 0.0f);
    const auto& entries = list.entries();
    for (std::size_t i = 0; i < entries.size() && cards.size() < kShownAtOnce; ++i) {
        const toasts::ShownToast& toast = entries[i];
        if (now < toast.start) continue;
        if (toast.toast.second_surface_only && !second_surface) continue;
        if (priority_only && !toast.toast.urgent) continue;
        const toasts::ToastLook look = toasts::toast_look(toast, now);
        if (look.alpha <= 0) continue;
        Card card{.index = i, .look = look, .title = ctx_ellipsize_text(ctx, kTitleSize, toast.toast.text, limit)};
        if (toast.toast.detail) card.details = detail_lines(ctx, *toast.toast.detail, limit);
        float width = ctx_measure_text(ctx, kTitleSize, card.title);
        for (const std::string& line : card.details) width = std::max(width, ctx_measure_text(ctx, kDetailSize, line));
        width += 32;
        const float height = card.details.empty() ? 48 : 42.5f + 17.5f * static_cast<float>(card.details.size());
        card.rect = {(ctx.logical_width - width) / 2, base - height - 20 * look.slide, width, height};
        base -= height + 8;
        cards.push_back(std::move(card));
    }
    return cards;
}

void draw_card(UiContext& ctx, const toasts::ShownToast& toast, const Card& card) {
    const Rect& r = card.rect;
    const OpacityGroup parent = ctx_group(ctx);
    ctx_add_interest_rect(ctx, {r.x + parent.x_offset, r.y, r.w, r.h});
    ctx_add_blocking_rect(ctx, {r.x + parent.x_offset, r.y, r.w, r.h});
    ctx_push_group(ctx, {.alpha = card.look.alpha, .depth = 1});
    const ToastColours& colours = toast.toast.kind == toasts::ToastKind::Short ? kInfo : kError;
    ctx_draw_shadow(ctx, r, 8, {.colour = {0, 0, 0, 0.28f}, .offset_x = 0, .offset_y = 8, .blur = 32});
    ctx_draw_backdrop_panel(ctx, r, colours.tint, {colours.border, 1}, 8, 0.5f,
                            {.amount = 0.85f, .offset = 6.0f, .parameter = 0.4f});
    const bool has_details = !card.details.empty();
    const float title_y = r.y + (has_details ? 12.25f : 15.0f) - 3.857143f + 1.62f;
    ctx_draw_text(ctx, r.x + 16, title_y, kTitleSize, kTitleColour, card.title);
    ctx_tooltip_if_shortened(ctx, {r.x + 16, title_y, ctx_measure_text(ctx, kTitleSize, card.title), 22.5f},
                             {card.title, toast.toast.text});
    for (std::size_t k = 0; k < card.details.size(); ++k) {
        const std::string& line = card.details[k];
        const float y = r.y + 32.5f + 17.5f * static_cast<float>(k) + 1.75f - 3 + 1.26f;
        ctx_draw_text(ctx, r.x + 16, y, kDetailSize, {1, 1, 1, 0.7f}, line);  // x the group's alpha
        if (line != *toast.toast.detail)
            ctx_set_tooltip(ctx, {r.x + 16, y, ctx_measure_text(ctx, kDetailSize, line), 17.5f},
                            {TooltipLine{*toast.toast.detail, 0}});
    }
    ctx_pop_group(ctx);
}

}  // namespace

void toasts_draw(toasts::ToastList& list, UiContext& ctx, Instant now, bool second_surface, bool priority_only) {
    list.prune(now);
    list.take_changed();
    ctx_enter_layer(ctx, layer::Toast);
    const auto pointers = ctx_pointers(ctx);
    const std::vector<Card> cards = lay_out(list, ctx, now, second_surface, priority_only);
    std::vector<std::size_t> dismissed;
    for (const Card& card : cards) {
        const toasts::ShownToast& toast = list.entries()[card.index];
        if (!card.look.is_fading_out) {
            for (const TaggedSample& tagged : pointers) {
                const PointerSample& p = tagged.sample;
                if (p.is_present && p.is_pressed() && contains(card.rect, p.x, p.y)) {
                    dismissed.push_back(card.index);
                    break;
                }
            }
        }
        draw_card(ctx, toast, card);
    }
    ctx_leave_layer(ctx, layer::Toast);
    for (const std::size_t index : dismissed) list.dismiss(index, now);
}

}  // namespace nuvra::ui
