#include "app/render_loop/ui_pass/frame_keys.h"

#include <algorithm>
#include <variant>

namespace nuvra::app::render_loop::ui_pass {
namespace {

using ui::FocusData;
using ui::FocusTarget;
using ui::KeyEvent;
namespace key = ui::key;

constexpr std::uint32_t kCtrlModifier = 2;
constexpr std::size_t kFocusReturnLimit = 8;

std::uint32_t named(std::uint32_t n) { return ui::named_key(n); }
bool is_named(const KeyEvent& e, std::uint32_t n) { return e.code == named(n); }
bool is_back(const KeyEvent& e) { return e.modifiers & ui::kModifierBack; }

const FocusTarget* focused_target(const FocusData& data) {
    if (data.focused_widget == 0) return nullptr;
    const auto it = std::find_if(data.previous_targets.begin(), data.previous_targets.end(),
                                 [&](const FocusTarget& t) { return t.widget == data.focused_widget; });
    return it == data.previous_targets.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> innermost_trap(const FocusData& data) {
    for (auto it = data.previous_scopes.rbegin(); it != data.previous_scopes.rend(); ++it)
        if (it->kind == ui::kTrappingScope) return it->id;
    return std::nullopt;
}

// A trapping scope that opened keeps the focus: the focus outside it is remembered and moves to
// the scope's first target.
void confine_to_trap(FocusData& data) {
    const auto trap = innermost_trap(data);
    if (!trap) return;
    const FocusTarget* focused = focused_target(data);
    if (focused && focused->scope == *trap) return;
    if (data.focused_widget != 0) {
        if (data.focus_return.size() == kFocusReturnLimit) data.focus_return.erase(data.focus_return.begin());
        data.focus_return.push_back(data.focused_widget);
    }
    const std::vector<std::uint64_t> order = ui::focus_order(data.previous_targets, *trap);
    if (order.empty()) {
        data.focused_widget = 0;
        data.focused = {};
        data.key_events.clear();
    } else {
        ui::focus_set(data, order.front());
    }
}

void retry_pending_request(FocusData& data) {
    if (data.pending_first_focus < 0) return;
    const bool last = static_cast<std::uint32_t>(data.pending_first_focus) == 1;
    if (ui::update_ui_focus(data, last) || data.pending_retries == 0) {
        data.pending_first_focus = -1;
        data.pending_retries = 0;
        return;
    }
    --data.pending_retries;
}

bool captures(const FocusTarget& target, std::size_t byte) { return target.capture[byte] != 0; }

// One key while something is focused; true when the key goes to the focused widget.
bool route_with_focus(FocusData& data, const FocusTarget& f, const KeyEvent& e) {
    const std::uint32_t code = e.code;
    if (code == named(key::Previous) || code == named(key::Next)) {
        if (captures(f, 1)) return true;
        ui::focus_find_target(data, code == named(key::Previous) ? 0 : 1);
        return false;
    }
    if (code == named(key::Smaller) || code == named(key::Larger)) {
        if (captures(f, 0)) return true;
        ui::focus_find_target(data, code == named(key::Smaller) ? 2 : 3);
        return false;
    }
    if (code == named(key::PageBack) || code == named(key::PageForward)) {
        if (captures(f, 2)) return true;
        ui::focus_page_jump(data, code == named(key::PageBack) ? -1.0f : 1.0f);
        return false;
    }
    if (code == named(key::First) || code == named(key::Last)) {
        if (captures(f, 2)) return true;
        const std::vector<std::uint64_t> order = ui::focus_group_order(data);
        if (!order.empty()) ui::focus_set(data, code == named(key::First) ? order.front() : order.back());
        return false;
    }
    if (code == named(key::StepFocus)) {
        ui::focus_keys_step(data, is_back(e) ? -1 : 1);
        return false;
    }
    if (code == named(key::StepScope)) {
        ui::focus_scope_step(data, is_back(e) ? -1 : 1);
        return false;
    }
    return true;  // activation, characters and the editing keys
}

}  // namespace

KeyEvent key_event_of(const native::shell::UiKey& key) {
    KeyEvent event;
    if (const auto* code = std::get_if<native::shell::UiKeyCode>(&key.key))
        event.code = named(static_cast<std::uint32_t>(*code));
    else
        event.code = static_cast<std::uint32_t>(std::get<char32_t>(key.key));
    event.modifiers = (key.shift ? ui::kModifierBack : 0u) | (key.ctrl ? kCtrlModifier : 0u);
    return event;
}

std::vector<KeyEvent> key_events_of(std::span<const native::shell::UiKey> keys) {
    std::vector<KeyEvent> events;
    events.reserve(keys.size());
    for (const native::shell::UiKey& key : keys) events.push_back(key_event_of(key));
    return events;
}

void route_focus_keys(ui::UiContext& ctx, std::span<const KeyEvent> keys) {
    FocusData& data = ctx.focus;
    const std::uint64_t before = data.focused_widget;
    confine_to_trap(data);
    retry_pending_request(data);
    for (const KeyEvent& e : keys) {
        const std::uint64_t was = data.focused_widget;
        const FocusTarget* f = focused_target(data);
        if (!f) {
            if (is_named(e, key::StepFocus) || is_named(e, key::StepScope)) {
                if (!ui::update_ui_focus(data, is_back(e))) {
                    data.pending_first_focus = is_back(e) ? 1 : 0;
                    data.pending_retries = kFocusRequestRetries;
                }
            }
            continue;  // other keys reach no widget while nothing is focused
        }
        const FocusTarget current = *f;
        if (route_with_focus(data, current, e)) data.key_events.push_back(e);
        if (data.focused_widget != was) {
            data.key_events.clear();  // the keys collected for the old target are not the new one's
            data.moved = true;
        }
    }
    data.widget_changed = data.focused_widget != before;
}

}  // namespace nuvra::app::render_loop::ui_pass
