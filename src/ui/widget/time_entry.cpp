#include "ui/widget/time_entry.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf8.h"
#include "i18n/i18n.h"
#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::int64_t> checked_mul_add(std::int64_t a, std::int64_t m, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, m, &r) || __builtin_add_overflow(r, b, &r)) return std::nullopt;
    return r;
}

}  // namespace

std::string format_time_text(std::int64_t t, bool show_hours) {
    const std::int64_t u = std::max<std::int64_t>(t, 0);
    const std::int64_t hours = u / kTicksPerHour;
    const std::int64_t minutes = (u / 600'000'000) % 60;
    const std::int64_t seconds = (u / kTicksPerSecond) % 60;
    const std::int64_t millis = (u / 10'000) % 1000;
    if (show_hours || t >= kTicksPerHour) return fmt::format("{}:{:02}:{:02}.{:03}", hours, minutes, seconds, millis);
    return fmt::format("{}:{:02}.{:03}", minutes, seconds, millis);
}

std::optional<std::int64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto next = checked_mul_add(value, 10, c - '0');
        if (!next) return std::nullopt;
        value = *next;
    }
    return value;
}

std::optional<std::int64_t> parse_time_text(std::string_view text) {
    text = utf8::trim(text);
    std::string_view parts[3];
    std::size_t count = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        if (count == 3) return std::nullopt;
        parts[count++] = text.substr(0, colon);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    const std::string_view last = parts[count - 1];
    const std::size_t separator = last.find_first_of(".,");
    const auto seconds = parse_digits(last.substr(0, separator));
    if (!seconds) return std::nullopt;
    std::int64_t fraction = 0;
    if (separator != std::string_view::npos) {
        const std::string_view digits = last.substr(separator + 1);
        if (digits.empty()) return std::nullopt;
        std::int64_t scale = 1'000'000;
        for (const char c : digits) {
            if (!is_digit(c)) return std::nullopt;
            fraction += (c - '0') * scale;
            scale /= 10;
        }
    }
    std::optional<std::int64_t> total = seconds;
    if (count == 2) {
        const auto minutes = parse_digits(parts[0]);
        if (!minutes || *seconds > 59) return std::nullopt;
        total = checked_mul_add(*minutes, 60, *seconds);
    } else if (count == 3) {
        const auto hours = parse_digits(parts[0]);
        const auto minutes = parse_digits(parts[1]);
        if (!hours || !minutes || *minutes > 59 || *seconds > 59) return std::nullopt;
        const auto hm = checked_mul_add(*hours, 60, *minutes);
        total = hm ? checked_mul_add(*hm, 60, *seconds) : std::nullopt;
    }
    if (!total) return std::nullopt;
    return checked_mul_add(*total, kTicksPerSecond, fraction);
}

void time_entry_set_time(TimeEntryState& state, std::int64_t t, bool show_hours) {
    text_input_set(state.input, format_time_text(t, show_hours));
}

std::pair<bool, std::int64_t> time_entry_value(bool show_hours, std::int64_t duration, std::string_view text,
                                               std::optional<std::int64_t> synced, std::int64_t current) {
    if (synced && text == format_time_text(*synced, show_hours)) return {true, current};
    const auto v = parse_time_text(text);
    if (!v) return {false, 0};
    return {*v >= 0 && (duration <= 0 || *v <= duration), *v};
}

TimeEntryResponse time_entry_draw(TimeEntryState& state, UiContext& ctx, Instant now, const TimeEntryParams& params) {
    const bool has_chapters = params.chapters && !params.chapters->names.empty();
    if (!has_chapters) {
        state.chapters.is_open = false;
        state.chapters.is_opened_by_owner = false;
    }
    const bool was_active = state.input.is_focused || state.was_list_open;
    TimeEntryResponse response;
    state.is_chapter_button_hovered = false;
    state.chapter_button.w = 32;
    const Rect r = params.rect;
    float reserve = 0;
    if (has_chapters) {
        const Rect box{r.x + r.w - 32, r.y, 32, r.h};
        if (state.input.is_focused) {
            bool has_down = false;
            for (const TextEditEvent& e : params.events) has_down |= e.kind == TextEditEvent::Kind::Down;
            if (has_down && !state.chapters.is_open) {
                state.chapters.is_open = true;
                state.chapters.is_opened_by_owner = true;
            }
            if (has_down || state.chapters.is_open) text_input_unfocus(state.input);
        }
        const TimeEntryChapters& chapters = *params.chapters;
        DropdownResponse list;
        dropdown_draw(list, state.chapters, ctx, now,
                      DropdownParams{.max_popup_width = 480.0f,
                                     .options = chapters.names,
                                     .box = box,
                                     .selected = chapters.selected.value_or(kNoOption),
                                     .anchor = params.chapter_list_anchor,
                                     .box_icon = 1});
        if (list.is_chosen && list.index < chapters.times.size()) {
            time_entry_set_time(state, chapters.times[list.index], params.show_hours);
            response.chapter_picked = list.index;
        }
        state.is_chapter_button_hovered = list.is_hot && !list.is_open;
        state.chapter_button = {box.x, box.y, 32, r.h};
        reserve = 32;
    }
    const TextInputResponse input = text_input_draw(
        state.input, ctx, now,
        {.rect = r, .placeholder = params.placeholder, .events = params.events, .right_reserve = reserve,
         .is_invalid = params.is_invalid});
    response.is_submitted = input.is_submitted;
    const bool is_open = state.chapters.is_open;
    if (state.was_list_open && !is_open && !response.chapter_picked && !state.input.is_focused &&
        ctx.focus.focused_widget == 0)
        text_input_focus(state.input, now);
    state.was_list_open = is_open;
    response.is_editing = state.input.is_focused || is_open;
    response.is_commit = was_active && !response.is_editing && !response.chapter_picked;
    return response;
}

void bar_time_entry(UiContext& ctx, Instant now, const BarTimeEntryParams& params) {
    GoToTimePopup& popup = *params.popup;
    const OpacityGroup parent = ctx_group(ctx);
    const float alpha = std::clamp(parent.alpha * params.fade, 0.0f, 1.0f);
    // Each step multiplies into its parent: alpha / parent alpha gives the wanted absolute alpha.
    const float step = parent.alpha > 0 ? alpha / parent.alpha : 0.0f;
    ctx_push_group(ctx, {.alpha = step});
    ctx_push_group(ctx, {.alpha = 1, .is_interactive = params.is_interactive});
    const OpacityGroup group = ctx_group(ctx);
    if (params.is_enabled && group.is_interactive)
        ctx_add_modal_rect(ctx, {params.hit.x + group.x_offset, params.hit.y, params.hit.w, params.hit.h});
    if (popup.is_open) ctx.hits.previous_modal_record.is_present = false;
    const ClickResult click = click_in_rect(ctx, params.hit, params.is_enabled, *params.armed);
    const PlaybackFacts& facts = params.playback;
    if (facts.has_position && (click.is_clicked || facts.is_shortcut_pressed)) {
        TimeEntryState& entry = popup.entry;
        if (popup.is_open) {
            popup.is_open = false;
            if (entry.input.is_focused) text_input_unfocus(entry.input);
            entry.chapters.is_open = false;
            entry.chapters.is_opened_by_owner = false;
            entry.was_list_open = false;
            entry.is_chapter_button_hovered = false;
        } else {
            popup.is_open = true;
            const bool hours = facts.position >= kTicksPerHour || facts.duration >= kTicksPerHour;
            text_input_preset(entry.input, format_time_text(facts.position, hours), now);
            popup.marker = 255;
        }
    }
    const Rgba colour = (click.is_hovered || popup.is_open) ? kAccent : Rgba{1, 1, 1, 1};
    text_draw_lines(ctx, params.label, params.label_text, colour, params.is_split);
    if (click.is_hovered && !popup.is_open && params.tooltip) {
        params.tooltip->text = i18n::tr("tooltip.goToTime").str();
        params.tooltip->rect = params.hit;
    }
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
}

}  // namespace nuvra::ui
