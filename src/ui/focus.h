// Keyboard and gamepad focus: controls register their rects each frame as focus targets, one
// widget holds the focus and receives the frame's key events, and the UI pass moves the focus in
// reading order, by scope or by direction. Navigation always works on the previous frame's
// complete target list, since targets are registered while a frame is drawn. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/geometry.h"

namespace nuvra::ui {

struct UiContext;

// Key codes: a Unicode scalar value below 0x110000, or 0x110000 + n for named key n.
inline constexpr std::uint32_t kNamedKeyBase = 0x110000;
constexpr std::uint32_t named_key(std::uint32_t n) { return kNamedKeyBase + n; }
// Named keys the widgets act on.
namespace key {
inline constexpr std::uint32_t Previous = 0, Next = 1, Smaller = 2, Larger = 3, PageBack = 4, PageForward = 5,
                               First = 6, Last = 7, Activate = 8, ActivateAlt = 9, StepFocus = 10,
                               StepScope = 11, HeaderButton = 14;
}
// Bit 0 of the modifier word: step backwards (Shift).
inline constexpr std::uint32_t kModifierBack = 1;

struct KeyEvent {
    std::uint32_t code = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const KeyEvent&) const = default;
};

// Which navigation keys a focused widget keeps for itself instead of letting them move the focus:
// byte 0 keys 2 and 3, byte 1 keys 0 and 1, byte 2 keys 4 to 7; byte 3 is spare.
using CaptureBytes = std::array<std::uint8_t, 4>;

// What a target is to the keyboard: a text field takes typed characters, so while one holds the
// focus the UI claims the whole keyboard.
enum class FocusKind : std::uint8_t { Ordinary = 0, TextField = 1 };

struct FocusTarget {
    Rect rect;                  // logical, x including the group's x offset
    std::uint64_t scope = 0;    // innermost open scope when registered (0 = none)
    std::uint64_t group = 0;    // innermost open group (0 = none): kept together in the order
    std::uint64_t widget = 0;
    CaptureBytes capture{};
    std::optional<Corners> clip;  // the logical clip in force, when one was
    FocusKind kind = FocusKind::Ordinary;
};

// Scope kinds: 3 traps (stepping stays inside the innermost one); 0..2 only rank scopes when a
// first focus is chosen.
inline constexpr std::uint8_t kTrappingScope = 3;
struct ScopeEntry {
    std::uint64_t id = 0;
    std::uint8_t kind = 0;
};

struct FirstSeen {
    std::uint64_t scope = 0;
    std::uint64_t frame = 0;  // focus frame number when the scope first had targets
};

struct FocusedRecord {
    bool is_present = false;
    std::uint64_t scope = 0;
    Rect rect;
};

// The focus ring of this frame, drawn by the renderer when `layer` is not 255.
struct FocusRing {
    Rect rect;
    float radius = 0;
    Corners clip = kUnclipped;  // physical pixels
    float depth = 0;
    float alpha = 1;
    std::uint8_t layer = 255;
};

struct FocusData {
    FocusedRecord focused, previous_focused;
    std::vector<FocusTarget> targets, previous_targets;
    std::vector<ScopeEntry> scopes, previous_scopes;
    std::vector<std::uint64_t> scope_stack, group_stack;
    std::vector<FirstSeen> first_seen;
    std::vector<KeyEvent> key_events;   // not consumed by navigation, waiting for the focused widget
    std::uint64_t frame = 0;            // +1 per frame
    std::uint64_t focused_widget = 0;   // 0 = nothing focused
    std::uint64_t request = 0, previous_request = 0;  // a widget that wants keys without the focus
    std::uint64_t pointer_owner = 0;  // the widget a press went to this frame; cleared by focus moves
    std::vector<std::uint64_t> focus_return;          // widgets focused before a trapping scope took the focus, at most 8
    std::int32_t pending_first_focus = -1;            // a pending first-focus request: 0 first target, 1 last; -1 none
    std::uint8_t pending_retries = 0;
    bool moved = false;            // a step changed the focused widget this frame
    bool widget_changed = false;   // set by the UI pass after its key loop
};

struct FocusResponse {
    std::vector<KeyEvent> key_events;
    bool is_focused = false;
};

// Registers a focus target for this frame and hands the widget its key events when it holds the
// focus (or, with nothing focused, when it made last frame's focus request).
FocusResponse ctx_focus_target(UiContext& ctx, std::uint64_t widget, Rect rect, float corner_radius,
                               CaptureBytes capture = {}, FocusKind kind = FocusKind::Ordinary);

// Reading order of one scope: rows top to bottom (targets whose vertical centres lie within each
// other's span share a row), left to right in a row, grouped targets kept together.
std::vector<std::uint64_t> focus_order(const std::vector<FocusTarget>& targets, std::uint64_t scope);
// Every scope of the previous frame, in order of first appearance, each in reading order.
std::vector<std::uint64_t> focus_order_all(const FocusData& data);

// The next (+1) or previous (-1) target in order, wrapping; inside the innermost trapping scope
// when one is open.
void focus_keys_step(FocusData& data, std::int64_t step);
// The first target of the next (+1) or previous (-1) scope; nothing while a scope traps.
void focus_scope_step(FocusData& data, std::int64_t step);
// A candidate's score for a step from `from` in a direction (0 up, 1 down, 2 left, 3 right; any
// other value acts as up): twice the sideways gap plus the gap along the step, lower is better;
// none when the candidate does not lie that way (its centre within 0.5 of the current one, or
// overlapping the current rect along the step by more than half the smaller size).
std::optional<float> focus_direction_score(const Rect& from, std::uint8_t direction, const Rect& candidate);
// One step in a direction from the focused target of the previous frame: the best-scored target
// of its own scope first (earliest registered on ties); else, unless that scope traps, the best
// of the rest, skipping targets scrolled out of their clip and targets of trapping scopes.
// Returns whether the focus moved.
bool focus_find_target(FocusData& data, std::uint8_t direction);
// Page Up (-1) or Page Down (+1): the target of the focused one's scope whose centre lies in that
// direction nearest to one page away (its scroll area's height, else 400), sideways distance
// weighted by 0.01. Returns whether the focus moved.
bool focus_page_jump(FocusData& data, float sign);
// A first focus while nothing is focused: the first target (the last with `last`) of the
// innermost trapping scope, else of the scope ranked highest (panels and trapping scopes above the
// start screen's kind, that above ordinary scopes; newer first-seen first), falling back to every
// target in order. False while no target is registered.
bool update_ui_focus(FocusData& data, bool last);
// The targets that Home and End walk: the focused target's group in reading order, or its scope
// when it has no group. Empty when nothing focused is registered.
std::vector<std::uint64_t> focus_group_order(const FocusData& data);

// Makes `widget` the focused one (recording a move when it differs): empties the key events and
// fills the focused record from the previous frame's target of that id.
void focus_set(FocusData& data, std::uint64_t widget);

// The frame-begin step: this frame's lists become the previous frame's.
void focus_frame_roll(FocusData& data);

}  // namespace nuvra::ui
