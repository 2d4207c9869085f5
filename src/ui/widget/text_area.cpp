#include "ui/widget/text_area.h"

#include <chrono>
#include <cmath>

#include "core/utf8.h"
#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr float kPitch = 22.5f;
constexpr Rgba kMarked{0, 212.0f / 255, 1, 0.3f};

std::uint64_t characters(std::string_view text) {
    std::uint64_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void rebuild(TextAreaState& state, UiContext& ctx, const std::string& text, float wrap) {
    state.lines.clear();
    std::uint64_t p = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        const std::string_view paragraph =
            std::string_view(text).substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        auto ranges = paragraph.empty() ? decltype(text_line_ranges(ctx, 4, paragraph, wrap)){}
                                        : text_line_ranges(ctx, 4, paragraph, wrap);
        if (ranges.empty()) ranges.push_back({0, 0});
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            const auto [s, e] = ranges[r];
            std::string_view line = paragraph.substr(s, e - s);
            if (r + 1 < ranges.size()) line = utf8::trim_end(line);
            TextAreaLine out{.text = std::string(line), .stops = {}};
            const std::uint64_t base = p + characters(paragraph.substr(0, s));
            for (const CaretStop& stop : text_caret_stops(ctx, line))
                out.stops.push_back({base + characters(line.substr(0, stop.offset)), stop.x});
            if (out.stops.empty()) out.stops.push_back({base, 0});
            state.lines.push_back(std::move(out));
        }
        p += characters(paragraph) + 1;
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    state.cached_text = text;
    state.cached_width = wrap;
}

std::uint64_t caret_at(const TextAreaState& state, const TextAreaParams& params, float px, float py) {
    if (state.lines.empty()) return 0;
    float row = std::floor((py - (params.y + 8)) / kPitch);
    if (!(row >= 0)) row = 0;
    const std::size_t i = std::min(static_cast<std::size_t>(row), state.lines.size() - 1);
    const float target = px - (params.x + 12);
    const TextAreaStop* best = nullptr;
    for (const TextAreaStop& stop : state.lines[i].stops)
        if (!best || std::fabs(stop.x - target) < std::fabs(best->x - target)) best = &stop;
    return best->index;
}

// A press in the box puts the caret there (a second press on the same caret within 500 ms is a
// double click) and starts a drag; the drag reports each new caret position. Falls back to the
// second pointer when the first is absent. True when a position was reported.
bool handle_pointers(TextAreaState& state, UiContext& ctx, TextAreaResponse& response, const TextAreaParams& params,
                     const Rect& box, std::uint64_t caret, Instant now) {
    bool reported = false;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        PointerSample p = ctx_pointer(ctx, slot);
        std::uint8_t used = slot;
        if (!p.is_present && slot == 0) {
            p = ctx_pointer(ctx, 1);
            used = 1;
            slot = 1;
        }
        if (!p.is_present) break;
        if (p.is_pressed() && contains(box, p.x, p.y)) {
            ctx_take_pointer(ctx, used);
            const std::uint64_t c = caret_at(state, params, p.x, p.y);
            const bool within = state.last_press && (now < *state.last_press || now - *state.last_press <= std::chrono::milliseconds(500));
            if (within && c == state.last_press_caret) {
                response.click = 2;
                state.last_press.reset();
                state.drag_slot = 2;
            } else {
                response.click = 0;
                state.last_press = now;
                state.last_press_caret = c;
                state.drag_slot = used;
            }
            response.caret = c;
            reported = true;
        } else if (used == state.drag_slot) {
            if (p.is_held()) {
                const std::uint64_t c = caret_at(state, params, p.x, p.y);
                if (c != caret) {
                    response.click = 1;
                    response.caret = c;
                    reported = true;
                }
            } else {
                state.drag_slot = 2;
            }
        }
    }
    return reported;
}

// The marked characters on one line, a line that wraps inside the mark reaching past its end.
void draw_marked_part(UiContext& ctx, const TextAreaLine& line, float left_edge, float top, std::uint64_t marked_start,
                      std::uint64_t marked_end, bool is_last) {
    const std::uint64_t f = line.stops.front().index, l = line.stops.back().index;
    const std::uint64_t lo = std::max(marked_start, f), hi = std::min(l, marked_end);
    if (!(lo < hi || (!is_last && marked_start <= l && l < marked_end))) return;
    const auto x_at = [&](std::uint64_t index) {
        for (const TextAreaStop& s : line.stops)
            if (s.index >= index) return s.x;
        return line.stops.back().x;
    };
    const float left = x_at(lo);
    const float right = l < marked_end ? line.stops.back().x + 4 : x_at(hi);
    ctx_fill_rect(ctx, {left_edge + left, top, std::max(right - left, 0.0f), kPitch}, kMarked, 2, 0.5f);
}

// The caret bar at its character, on the line that holds it (the next line's start when a
// wrapped line ends there), and its place for the input method.
void draw_caret(const TextAreaState& state, UiContext& ctx, const TextAreaParams& params, std::uint64_t caret,
                float x_offset) {
    std::size_t row = 0;
    float cx = 0;
    bool done = false;
    for (std::size_t i = 0; i < state.lines.size() && !done; ++i) {
        const auto& stops = state.lines[i].stops;
        for (std::size_t k = 0; k < stops.size(); ++k) {
            if (stops[k].index != caret) continue;
            cx = stops[k].x;
            row = i;
            if (k + 1 < stops.size()) done = true;
            break;
        }
    }
    const Rect rect{params.x + 12 + cx, params.y + 8 + kPitch * static_cast<float>(row) + 2, 1.5f, 18.5f};
    ctx_fill_rect(ctx, rect, kAccent, 1, 0.5f);
    ctx.caret = {.is_present = true,
                 .rect = {(rect.x + x_offset) * ctx.scale + ctx.offset_x, rect.y * ctx.scale + ctx.offset_y,
                          1.5f * ctx.scale, 18.5f * ctx.scale}};
}

}  // namespace

TextAreaResponse text_area_draw(TextAreaState& state, UiContext& ctx, Instant now, const TextAreaParams& params) {
    const std::string text = std::string(params.before) + std::string(params.marked) + std::string(params.after);
    const std::uint64_t marked_start = characters(params.before);
    const std::uint64_t marked_end = marked_start + characters(params.marked);
    const std::uint64_t caret = params.is_caret_after_marked ? marked_end : marked_start;
    const bool is_shown_focused = params.is_editing && ctx.flags.caret_allowed;
    const float wrap = std::max(params.width - 24, 1.0f);
    if (!state.cached_text || *state.cached_text != text || !(state.cached_width == wrap)) rebuild(state, ctx, text, wrap);

    TextAreaResponse response;
    const float lines = static_cast<float>(state.lines.size());
    response.height = std::max(lines, 2.0f) * kPitch + 16;
    const Rect box{params.x, params.y, params.width, response.height};
    const bool is_hovered = ctx_is_hovered(ctx, box);
    const float x_offset = ctx_group(ctx).x_offset;
    ctx_add_interest_rect(ctx, {box.x + x_offset, box.y, box.w, box.h});
    const bool reported = handle_pointers(state, ctx, response, params, box, caret, now);
    if (!params.is_editing && !reported) state.drag_slot = 2;

    const Rgba fill = is_hovered && !is_shown_focused ? Rgba{0, 0, 0, 0.4f} : Rgba{0, 0, 0, 0.5f};
    if (is_shown_focused) {
        ctx_fill_rect_bordered(ctx, box, fill, {{0, 212.0f / 255, 1, 0.55f}, 1.5f}, 8, 0.5f);
    } else {
        ctx_fill_rect(ctx, box, fill, 8, 0.5f);
        if (text.empty()) ctx_draw_text(ctx, params.x + 12, params.y + 8 - 3.857143f, 4, {1, 1, 1, 0.7f}, params.placeholder);
    }
    for (std::size_t i = 0; i < state.lines.size(); ++i) {
        const TextAreaLine& line = state.lines[i];
        const float top = params.y + 8 + kPitch * static_cast<float>(i);
        if (is_shown_focused && marked_start < marked_end)
            draw_marked_part(ctx, line, params.x + 12, top, marked_start, marked_end, i + 1 == state.lines.size());
        ctx_draw_text(ctx, params.x + 12, top + 2.25f - 3.857143f, 4, {1, 1, 1, 0.95f}, line.text);
    }
    if (is_shown_focused) draw_caret(state, ctx, params, caret, x_offset);
    return response;
}

}  // namespace nuvra::ui
