#include "app/render_loop/ui_pass/keyboard_claim.h"

#include <algorithm>

namespace nuvra::app::render_loop::ui_pass {
namespace {

using native::shell::KeyRouting;

const ui::FocusTarget* focused_now(const ui::FocusData& data) {
    if (data.focused_widget == 0) return nullptr;
    const auto it = std::find_if(data.targets.begin(), data.targets.end(),
                                 [&](const ui::FocusTarget& t) { return t.widget == data.focused_widget; });
    return it == data.targets.end() ? nullptr : &*it;
}

bool is_modal_scope(const ui::FocusData& data, std::uint64_t scope) {
    return scope != 0 && std::any_of(data.scopes.begin(), data.scopes.end(), [&](const ui::ScopeEntry& s) {
               return s.id == scope && s.kind == ui::kTrappingScope;
           });
}

}  // namespace

bool text_field_focused(const ui::UiContext& ctx) {
    const ui::FocusTarget* target = focused_now(ctx.focus);
    return target && target->kind == ui::FocusKind::TextField;
}

KeyRouting keyboard_claim(const ui::UiContext& ctx, const ClaimFacts& facts) {
    KeyRouting level = facts.dvd_menu_buttons ? KeyRouting::MenuKeys : KeyRouting::Off;
    KeyRouting contribution = KeyRouting::Off;
    const ui::FocusData& data = ctx.focus;
    if (facts.source_picker_open) {
        contribution = KeyRouting::Full;
    } else if (data.focused_widget != 0) {
        const ui::FocusTarget* target = focused_now(data);
        const bool full = target && (target->kind == ui::FocusKind::TextField || is_modal_scope(data, target->scope));
        contribution = full ? KeyRouting::Full : KeyRouting::Navigation;
    } else if (data.request != 0) {
        contribution = KeyRouting::Full;
    }
    return std::max(level, contribution);
}

}  // namespace nuvra::app::render_loop::ui_pass
