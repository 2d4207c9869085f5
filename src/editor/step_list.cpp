// The texts of the history list's rows.
#include <array>
#include <string>

#include "editor/preset/preset.h"
#include "editor/session.h"
#include "editor/stack/looks.h"
#include "i18n/i18n.h"

namespace nuvra::editor {

namespace {

constexpr std::array<std::string_view, stack::kOpKindCount> kToolNameKeys = {
    "editor.stereo.swapEyes",   "editor.section.light",      "editor.light.hdr",
    "editor.section.color",     "editor.section.curve",      "editor.section.hsl",
    "editor.section.grade",     "editor.section.local",      "editor.section.heal",
    "editor.section.details",   "editor.effects.vigIntensity", "editor.history.grain",
    "editor.section.lens",      "editor.section.relight",    "editor.history.align",
    "editor.stereo.convergence", "editor.stereo.depthBalance", "editor.stereo.window",
    "editor.history.colorMatch", "editor.stereo.warp",       "editor.section.depth",
    "editor.depth.map",         "editor.section.geometry",   "editor.geometry.turnFlip",
};

std::string text_of(std::string_view key) { return std::string(i18n::tr(key).view()); }

std::string under(std::string_view tool, std::string_view name) {
    return std::string(i18n::tr_with_args("history.under", {{"tool", tool}, {"name", name}}).view());
}

std::string tools_text(const ToolsLabel& label) {
    if (label.kinds.empty()) return text_of("history.edit");
    const std::string separator = text_of("history.separator");
    std::string text;
    for (std::size_t i = 0; i < label.kinds.size(); ++i) {
        if (i > 0) text += separator;
        text += text_of(tool_name_key(label.kinds[i]));
    }
    return text;
}

std::string named_text(const NamedLabel& label) {
    const std::string name = text_of(label.name);
    std::string shown = name;
    if (const auto* value = std::get_if<NamedLabel::Value>(&label.detail)) {
        shown = name + " " + value->text;
    } else if (const auto* state = std::get_if<NamedLabel::OnOff>(&label.detail)) {
        shown = std::string(i18n::tr_with_args(state->on ? "history.on" : "history.off", {{"name", name}}).view());
    }
    const std::string tool = text_of(tool_name_key(label.tool));
    return tool != name ? under(tool, shown) : shown;
}

std::string look_text(const LookLabel& label, std::span<const preset::Preset> presets) {
    const std::string section = text_of("editor.section.looks");
    std::optional<std::string> name;
    if (const auto builtin = stack::builtin_look_index(label.look)) {
        name = text_of(stack::kBuiltinLooks[*builtin].label_key);
    } else {
        for (const preset::Preset& preset : presets)
            if (preset.id == label.look) {
                name = preset.name;
                break;
            }
    }
    std::string text = name ? under(section, *name) : section;
    if (label.detail) text += " " + *label.detail;
    return text;
}

}  // namespace

std::string_view tool_name_key(OpKind kind) { return kToolNameKeys[static_cast<std::size_t>(kind)]; }

std::string step_row_text(const StepLabel& label, std::span<const preset::Preset> presets) {
    return std::visit(
        [&](const auto& variant) -> std::string {
            using L = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<L, ToolsLabel>) return tools_text(variant);
            else if constexpr (std::is_same_v<L, NamedLabel>) return named_text(variant);
            else if constexpr (std::is_same_v<L, LookLabel>) return look_text(variant, presets);
            else return text_of("editor.revert");
        },
        label);
}

}  // namespace nuvra::editor
