#include "ui/widget/value_entry.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "core/utf8.h"
#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"
#include "ui/text_layout.h"

namespace nuvra::ui {
namespace {

void close(OpenValueEdit& edit) {
    edit.pending.clear();
    edit.input.reset();
    edit.is_open = false;
    edit.key = nullptr;
    edit.ctx = nullptr;
}

// Makes `input` the open box of `key` in `ctx`, drawn this frame.
void hold_open(OpenValueEdit& edit, TextInputState input, const void* key, const UiContext& ctx) {
    edit.input = std::move(input);
    edit.is_open = true;
    edit.key = key;
    edit.ctx = &ctx;
    edit.is_drawn = true;
}

std::optional<float> commit(const ValueEntryParams& params, std::string_view typed_text) {
    const ValueFormatter& format = *params.formatter;
    const auto typed = value_text_parse(typed_text);
    if (!typed) return std::nullopt;
    const auto e0 = value_text_parse(format(params.min)), e1 = value_text_parse(format(params.max));
    if (!e0 || !e1 || params.min >= params.max || *e0 == *e1) return std::nullopt;
    const bool ascending = *e0 < *e1;
    float o = 0;
    if (ascending ? *typed <= *e0 : *typed >= *e0) {
        o = params.min;
    } else if (ascending ? *typed >= *e1 : *typed <= *e1) {
        o = params.max;
    } else {
        const float r = static_cast<float>((*typed - *e0) / (*e1 - *e0));
        const float p = params.min + (params.max - params.min) * r;
        const double tolerance = std::fabs(*e1 - *e0) * 1e-6;
        const auto q = value_text_parse(format(p));
        if (q && value_close_enough(format, p, tolerance, std::fabs(*q - *typed))) {
            o = p;
        } else {
            float lo = params.min, hi = params.max;
            for (int i = 0; i < 48; ++i) {
                const float m = lo + (hi - lo) / 2;
                const auto d = value_text_parse(format(m));
                if (!d) return std::nullopt;
                if ((*d < *typed) == ascending) lo = m;
                else hi = m;
            }
            o = lo + (hi - lo) / 2;
        }
    }
    return value_entry_finish(o, params.min, params.max, params.step);
}

}  // namespace

OpenValueEdit& open_value_edit() {
    thread_local OpenValueEdit edit;
    return edit;
}

bool value_box_cancel() {
    OpenValueEdit& edit = open_value_edit();
    const bool was_open = edit.is_open;
    close(edit);
    return was_open;
}

void value_box_frame_end() {
    OpenValueEdit& edit = open_value_edit();
    if (edit.is_open && !edit.is_drawn) close(edit);
}

std::optional<std::string> value_text_extract(std::string_view text) {
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size();) chars.push_back(utf8::next_code_point(text, i));
    const auto is_digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    const auto digit = std::find_if(chars.begin(), chars.end(), is_digit);
    if (digit == chars.end()) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(digit - chars.begin());
    std::string out;
    if (start > 0) {
        std::size_t look = start - 1;
        if (chars[look] == U'.' || chars[look] == U',') {
            start = look;
            if (look > 0) --look;
            else look = std::string::npos;
        }
        if (look != std::string::npos && (chars[look] == U'-' || chars[look] == U'\u2212')) out = "-";
    }
    bool has_separator = false;
    for (std::size_t i = start; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (is_digit(c)) {
            out.push_back(static_cast<char>(c));
        } else if ((c == U'.' || c == U',') && !has_separator) {
            has_separator = true;
            out.push_back(static_cast<char>(c));
        } else {
            break;
        }
    }
    if (!out.empty() && (out.back() == '.' || out.back() == ',')) out.pop_back();
    return out;
}

std::optional<double> value_text_parse(std::string_view text) {
    auto extracted = value_text_extract(text);
    if (!extracted) return std::nullopt;
    std::string number = *extracted;
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

float value_entry_finish(float value, float min, float max, std::optional<float> step) {
    if (step && *step > 0) value = min + std::round((value - min) / *step) * *step;
    return std::min(max, std::max(min, value));
}

bool value_close_enough(const ValueFormatter& formatter, float candidate, double tolerance, double difference) {
    int decimals = 0;
    if (const auto number = value_text_extract(formatter(candidate))) {
        const std::size_t separator = number->find_first_of(".,");
        if (separator != std::string::npos) decimals = static_cast<int>(number->size() - separator - 1);
    }
    const double half_unit = 0.5 / std::pow(10.0, decimals);
    const double limit = std::isnan(tolerance) ? half_unit : std::max(half_unit, tolerance);
    return difference <= limit;
}

std::optional<float> value_entry_draw(UiContext& ctx, Instant now, const ValueEntryParams& params) {
    OpenValueEdit& edit = open_value_edit();
    const bool is_editing = edit.is_open && edit.key == params.key && edit.ctx == &ctx;
    const float s = font_size_row(params.size_index).size_px;
    const float w = ctx_measure_text(ctx, params.size_index, params.text);
    const float text_x = params.is_centred ? params.x - w / 2 : params.x - w;
    const float text_y = params.y + (params.height - s) / 2 - 3 * s / 14 + 0.09f * s;
    if (!params.formatter || params.is_disabled) {
        if (is_editing) value_box_cancel();
        ctx_draw_text(ctx, text_x, text_y, params.size_index, params.colour, params.text);
        return std::nullopt;
    }
    if (!is_editing) {
        ctx_draw_text(ctx, text_x, text_y, params.size_index, params.colour, params.text);
        const Rect hover{text_x, params.y + (params.height - s) / 2 + 0.09f * s, w, s};
        const PointerSlot& p = ctx.pointers[0];
        if (p.is_present && contains(hover, p.x, p.y)) {
            ctx_add_interest_rect(ctx, {hover.x + ctx_group(ctx).x_offset, hover.y, hover.w, hover.h});
            ctx_fill_rect(ctx, {text_x, text_y + s + 2, w, 1}, {1, 1, 1, 0.5f}, 0, 0.5f);
            if (p.flags & pointer_flag::Pressed) {
                ctx.flags.press_handled = true;
                TextInputState input;
                input.max_length = 24;
                text_input_preset(input, text_sanitize(value_text_extract(params.text).value_or(""), 24), now);
                input.caret_opacity = {.start = now, .duration = Duration{0}, .from = 1, .to = 1};
                close(edit);
                hold_open(edit, std::move(input), params.key, ctx);
            }
        }
        return std::nullopt;
    }
    const float bw = std::max(w + 24, 72.0f);
    const float bh = std::min(params.height, 30.5f);
    const Rect box{params.is_centred ? params.x - bw / 2 : params.x - bw, params.y + (params.height - bh) / 2, bw, bh};
    TextInputState input = std::move(*edit.input);
    std::vector<TextEditEvent> events = std::move(edit.pending);
    close(edit);
    const TextInputResponse r = text_input_draw(input, ctx, now, {.rect = box, .events = events});
    if (!r.is_submitted && r.is_focused) {
        hold_open(edit, std::move(input), params.key, ctx);
        return std::nullopt;
    }
    return commit(params, input.text);
}

}  // namespace nuvra::ui
