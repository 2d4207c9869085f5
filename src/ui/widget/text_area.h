// The multi-line text area of the subtitle edit bar: the words wrapped to the box and broken at
// line feeds, a marked part, a caret and a placeholder, with a box that grows with its lines. It
// edits nothing: presses, drags and double clicks become caret positions (character indexes) that
// the subtitle editor applies. The layout is rebuilt only when the text or width changes.
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"

namespace nuvra::ui {

struct TextAreaStop {
    std::uint64_t index = 0;  // character index into the whole text
    float x = 0;              // from the text's left edge
};

struct TextAreaLine {
    std::string text;
    std::vector<TextAreaStop> stops;  // never empty
};

struct TextAreaState {
    std::optional<std::string> cached_text;
    float cached_width = 0;
    std::vector<TextAreaLine> lines;
    std::optional<Instant> last_press;
    std::uint64_t last_press_caret = 0;
    std::uint8_t drag_slot = 2;
};

struct TextAreaParams {
    float x = 0, y = 0, width = 0;
    std::string_view before, marked, after;  // the text is their concatenation
    bool is_caret_after_marked = false;
    bool is_editing = false;
    std::string_view placeholder;
};

struct TextAreaResponse {
    std::int64_t click = -1;  // -1 nothing, 0 press, 1 drag, 2 double click
    std::uint64_t caret = 0;
    float height = 0;
};

TextAreaResponse text_area_draw(TextAreaState& state, UiContext& ctx, Instant now, const TextAreaParams& params);

}  // namespace nuvra::ui
