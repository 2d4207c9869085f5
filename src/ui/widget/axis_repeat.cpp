#include "ui/widget/axis_repeat.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {

std::int32_t axis_repeat_step(AxisRepeatState& state, float value, Instant now) {
    if (value == 0) {
        state.next_step.reset();
        return 0;
    }
    const float m = std::min(std::fabs(value), 1.0f);
    const float seconds = 0.3f - 0.255f * m;
    const auto interval = std::chrono::duration_cast<Duration>(std::chrono::duration<float>(seconds));
    if (state.next_step && now < *state.next_step) return 0;
    state.next_step = now + interval;
    return value > 0 ? 1 : -1;
}

std::string_view type_ahead_push(TypeAheadBuffer& buffer, char32_t character, Instant now) {
    if (!buffer.prefix.empty()) {
        // A clock that went backwards counts as no time passed.
        const bool is_stale = !buffer.last_key || (now > *buffer.last_key && now - *buffer.last_key >= std::chrono::seconds(1));
        if (is_stale) buffer.prefix.clear();
    }
    if (character >= U'A' && character <= U'Z') {
        buffer.prefix.push_back(static_cast<char>(character + 32));
    } else if (character >= 0xC0) {
        for (const char32_t c : unicode::lower_case_full(character).view()) utf8::append(buffer.prefix, c);
    } else {
        utf8::append(buffer.prefix, character);
    }
    buffer.last_key = now;
    return buffer.prefix;
}

std::pair<std::string_view, std::optional<std::string_view>> split_text_lines(std::string_view text) {
    const std::size_t at = text.find(" / ");
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 3)};
}

void text_draw_lines(UiContext& ctx, const LabelPlacement& placement, std::string_view text, Rgba colour,
                     bool split) {
    constexpr std::uint8_t kSize = 9;
    if (placement.present != 1) return;
    if (!split) {
        ctx_draw_text(ctx, placement.x, placement.y, kSize, colour, text);
        return;
    }
    const auto [first, second] = split_text_lines(text);
    const auto draw_line = [&](std::string_view line, int k) {
        const float w = ctx_measure_text(ctx, kSize, line);
        ctx_draw_text(ctx, placement.x + (placement.width - w) / 2, placement.y + 27.5f * static_cast<float>(k),
                      kSize, colour, line);
    };
    draw_line(first, 0);
    if (second) draw_line(*second, 1);
}

}  // namespace nuvra::ui
