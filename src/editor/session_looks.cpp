// Looks laid over the photo's own colour and tone ops, and the amount they are applied at.
#include <algorithm>
#include <utility>

#include "editor/preset/preset.h"
#include "editor/session.h"
#include "editor/stack/looks.h"

namespace nuvra::editor {

namespace {

std::vector<EditOp> look_selection(std::span<const EditOp> ops) {
    std::vector<EditOp> selection;
    for (const EditOp& op : ops)
        if (stack::is_look_kind(stack::op_kind(op))) selection.push_back(op);
    return selection;
}

bool applied_look_valid(const EditorSession& session) {
    return session.applied_look && stack::stacks_equal(session.stack, session.applied_look->after);
}

// What a look is blended over: the ops from before the applied look while it is still in place,
// else the stack's own look ops.
std::vector<EditOp> look_base(const EditorSession& session) {
    if (applied_look_valid(session)) return session.applied_look->base;
    return stack::stack_look_ops(session.stack);
}

}  // namespace

std::optional<std::vector<EditOp>> look_ops(const LookRef& look, std::span<const preset::Preset> presets) {
    if (look.source == LookSource::UserPreset) {
        if (look.index >= presets.size()) return std::nullopt;
        return presets[look.index].ops;
    }
    return stack::builtin_look_ops(look.index);
}

std::optional<std::string> look_id(const LookRef& look, std::span<const preset::Preset> presets) {
    if (look.source == LookSource::UserPreset) {
        if (look.index >= presets.size()) return std::nullopt;
        return presets[look.index].id;
    }
    if (look.index >= stack::kBuiltinLookCount) return std::nullopt;
    return std::string(stack::kBuiltinLooks[look.index].id);
}

EditStack stack_with_look(const EditorSession& session, std::span<const EditOp> ops) {
    const std::vector<EditOp> blended = stack::blend_look_ops(look_base(session), look_selection(ops), 1.0f);
    EditStack result = session.stack;
    stack::replace_look_ops(result, blended);
    return result;
}

void apply_look(EditorSession& session, const LookRef& look, std::span<const preset::Preset> presets) {
    const std::optional<std::vector<EditOp>> ops = look_ops(look, presets);
    std::optional<std::string> id = look_id(look, presets);
    if (!ops || !id) return;
    std::vector<EditOp> selection = look_selection(*ops);
    std::vector<EditOp> base = look_base(session);
    const std::vector<EditOp> blended = stack::blend_look_ops(base, selection, 1.0f);

    session.pending_label = LookLabel{.look = *id, .detail = std::nullopt};
    session.last_kind = kNoLastKind;
    EditStack before = session.stack;
    stack::replace_look_ops(session.stack, blended);
    editor_apply_change(session, std::move(before), false);
    session.applied_look = AppliedLook{
        .base = std::move(base), .look = std::move(selection), .after = session.stack, .id = std::move(*id), .amount = 1};
}

void set_look_amount(EditorSession& session, float amount, std::optional<std::string> detail) {
    if (!applied_look_valid(session)) return;
    AppliedLook& applied = *session.applied_look;
    const std::vector<EditOp> blended = stack::blend_look_ops(applied.base, applied.look, amount);
    session.pending_label = LookLabel{.look = applied.id, .detail = std::move(detail)};
    const std::uint8_t previous_kind = session.last_kind;
    EditStack before = session.stack;
    stack::replace_look_ops(session.stack, blended);
    session.last_kind = kLookAmountKind;
    editor_apply_change(session, std::move(before), previous_kind == kLookAmountKind);
    applied.amount = std::clamp(amount, 0.0f, 2.0f);
    applied.after = session.stack;
}

}  // namespace nuvra::editor
