// The value box beside a slider: the value as the caller formats it, underlined while the pointer
// is over it, turning on a press into an inline text field holding just the number. Enter or
// losing the focus reads the number back through the caller's formatter, snaps it to the step,
// clamps it to the range and reports it. Only one box is open at a time on the render thread;
// the render loop feeds the open box its editing events and closes it on Escape. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/format/format.h"
#include "ui/widget/text_input.h"

namespace nuvra::ui {

struct ValueEntryParams {
    bool is_centred = false;  // x is the text's centre; else its right edge
    float x = 0;
    std::optional<float> step;
    std::string_view text;     // the value as displayed, units and all
    const void* key = nullptr;  // names this box from frame to frame
    Rgba colour{1, 1, 1, 0.95f};
    const ValueFormatter* formatter = nullptr;  // absent: read-only
    float min = 0, max = 1;
    float y = 0, height = 0;
    bool is_disabled = false;
    std::uint8_t size_index = 4;
};

// The render thread's one open value box.
struct OpenValueEdit {
    bool is_open = false;
    const void* key = nullptr;
    const UiContext* ctx = nullptr;
    std::optional<TextInputState> input;
    std::vector<TextEditEvent> pending;
    bool is_drawn = false;
};

// This thread's record; the render loop clears `is_drawn` at the frame start, moves the frame's
// editing events into `pending` while open, and closes a box not drawn this frame.
OpenValueEdit& open_value_edit();
// Closes the open box without a change; returns whether one was open (Escape).
bool value_box_cancel();
// After the UI pass: closes a box that was not drawn this frame.
void value_box_frame_end();

// The committed value in the frame an edit is committed and its number could be mapped.
std::optional<float> value_entry_draw(UiContext& ctx, Instant now, const ValueEntryParams& params);

// The number in a displayed text: from its first digit (with a sign or a separator before it),
// digits and one "." or ",", no trailing separator.
std::optional<std::string> value_text_extract(std::string_view text);
std::optional<double> value_text_parse(std::string_view text);
// Snapped to the step from min (when above 0) and clamped.
float value_entry_finish(float value, float min, float max, std::optional<float> step);
bool value_close_enough(const ValueFormatter& formatter, float candidate, double tolerance, double difference);

}  // namespace nuvra::ui
