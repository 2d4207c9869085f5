#include "ui/widget/span_label.h"

#include <algorithm>

#include "ui/text/text_draw.h"
#include "ui/text_layout.h"
#include "ui/tooltip_offer.h"

namespace nuvra::ui {
namespace {
bool is_boundary(std::string_view text, std::uint64_t at) {
    return at == 0 || at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}
}  // namespace

std::vector<TextSpan> match_spans(std::string_view text, std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
    if (range && range->first <= range->second && range->second <= text.size() && is_boundary(text, range->first) &&
        is_boundary(text, range->second)) {
        const auto [start, end] = *range;
        return {{4, text.substr(0, start)}, {5, text.substr(start, end - start)}, {4, text.substr(end)}};
    }
    return {{4, text}};
}

void draw_span_line(UiContext& ctx, float x, float y, Rgba colour, float width, const std::vector<TextSpan>& spans) {
    if (spans.empty()) return;
    float pen = x, room = width;
    bool is_cut = false;
    for (const TextSpan& span : spans) {
        if (span.text.empty()) continue;
        const float w = ctx_measure_text(ctx, span.size_index, span.text);
        if (w <= room) {
            ctx_draw_text(ctx, pen, y, span.size_index, colour, span.text);
            pen += w;
            room -= w;
            continue;
        }
        const std::string shortened = ctx_ellipsize_text(ctx, span.size_index, span.text, room);
        if (!shortened.empty()) ctx_draw_text(ctx, pen, y, span.size_index, colour, shortened);
        is_cut = true;
        break;
    }
    if (!is_cut) return;
    std::string full;
    float height = 0;
    for (const TextSpan& span : spans) {
        full += span.text;
        height = std::max(height, font_size_row(span.size_index).line_height_px);
    }
    ctx_set_tooltip(ctx, {x, y, width, height}, {TooltipLine{.text = std::move(full), .emphasis = 0}});
}

}  // namespace nuvra::ui
