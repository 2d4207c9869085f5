// Typed media times: the text form in which the UI shows a time for editing, the parser of what
// the user typed, and the time entry widget (a text field with an optional chapter list at its
// right end). Times are signed counts of 100-nanosecond units. Render thread only for the widget;
// the text functions are pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/widget/axis_repeat.h"
#include "ui/widget/dropdown.h"
#include "ui/widget/text_input.h"

namespace nuvra::ui {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerHour = 36'000'000'000;

// "M:SS.mmm", or "H:MM:SS.mmm" with `show_hours` or from one hour on; negative times show as 0.
std::string format_time_text(std::int64_t t, bool show_hours);
// A run of ASCII digits as a number; absent for anything else or an overflow.
std::optional<std::int64_t> parse_digits(std::string_view text);
// "S", "M:SS" or "H:MM:SS", each with an optional "." or "," fraction of up to seven digits used
// (more are checked, then ignored); minutes and seconds after the first unit at most 59. Absent
// when invalid or when the value overflows.
std::optional<std::int64_t> parse_time_text(std::string_view text);

struct TimeEntryState {
    TextInputState input;
    DropdownState chapters;
    bool is_chapter_button_hovered = false;  // hovered with its list closed: owners show a tooltip
    Rect chapter_button;
    bool was_list_open = false;
};

struct TimeEntryChapters {
    std::optional<std::uint64_t> selected;
    std::span<const std::string> names;
    std::span<const std::int64_t> times;
};

struct TimeEntryParams {
    std::optional<TimeEntryChapters> chapters;
    std::string_view placeholder;
    std::span<const TextEditEvent> events;
    Rect rect;
    std::optional<std::string_view> chapter_list_anchor;
    bool show_hours = false;
    bool is_invalid = false;
};

struct TimeEntryResponse {
    std::optional<std::uint64_t> chapter_picked;
    bool is_submitted = false;
    bool is_commit = false;   // the user left the entry this frame
    bool is_editing = false;  // the entry holds the keyboard or its chapter list is open
};

// The control bar's go-to-time popup, as far as its button touches it.
struct GoToTimePopup {
    bool is_open = false;
    TimeEntryState entry;
    std::uint8_t marker = 0;  // 255 when the button opened the popup
};

struct PlaybackFacts {
    bool has_position = false;
    std::int64_t position = 0;
    std::int64_t duration = 0;
    bool is_shortcut_pressed = false;
};

// Where the bar's tooltip for a control goes.
struct TooltipSlot {
    std::optional<std::string> text;
    Rect rect;
};

struct BarTimeEntryParams {
    float fade = 1;
    bool is_interactive = true;
    bool is_enabled = true;
    Rect hit;
    std::array<bool, 2>* armed = nullptr;
    GoToTimePopup* popup = nullptr;
    PlaybackFacts playback;
    LabelPlacement label;
    std::string_view label_text;
    bool is_split = false;
    TooltipSlot* tooltip = nullptr;
};

// The go-to-time button: a click or the shortcut opens the popup filled with the position (all
// selected, with hours once the position or the duration reaches an hour) or closes it.
void bar_time_entry(UiContext& ctx, Instant now, const BarTimeEntryParams& params);

TimeEntryResponse time_entry_draw(TimeEntryState& state, UiContext& ctx, Instant now, const TimeEntryParams& params);
void time_entry_set_time(TimeEntryState& state, std::int64_t t, bool show_hours);
// (valid, value): a text that still shows `synced` stands for `current`; otherwise the parsed
// time, valid when not negative and (with a known duration above 0) not past the duration.
std::pair<bool, std::int64_t> time_entry_value(bool show_hours, std::int64_t duration, std::string_view text,
                                               std::optional<std::int64_t> synced, std::int64_t current);

}  // namespace nuvra::ui
