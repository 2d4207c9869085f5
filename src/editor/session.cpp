// The session's stack commands and its history. Undo and redo exchange whole stacks with history
// slots instead of copying them; a command copies the stack once (its snapshot).
#include "editor/session.h"

#include <algorithm>
#include <utility>

namespace nuvra::editor {

namespace {

std::uint8_t kind_byte(const EditOp& op) { return static_cast<std::uint8_t>(op.index()); }

// The entries of one kind, in stack order.
std::vector<const EditEntry*> entries_of(const EditStack& stack, OpKind kind) {
    std::vector<const EditEntry*> found;
    for (const EditEntry& entry : stack)
        if (stack::op_kind(entry.op) == kind) found.push_back(&entry);
    return found;
}

bool kind_differs(const EditStack& before, const EditStack& after, OpKind kind) {
    const auto old_rows = entries_of(before, kind);
    const auto new_rows = entries_of(after, kind);
    if (old_rows.size() != new_rows.size()) return true;
    for (std::size_t i = 0; i < old_rows.size(); ++i)
        if (old_rows[i]->enabled != new_rows[i]->enabled || !stack::edit_op_eq(old_rows[i]->op, new_rows[i]->op))
            return true;
    return false;
}

}  // namespace

bool set_stack_op(EditStack& stack, EditOp op) {
    const auto same_kind = std::find_if(stack.begin(), stack.end(),
                                        [&](const EditEntry& entry) { return entry.op.index() == op.index(); });
    const bool neutral = stack::op_is_neutral(op);
    if (same_kind != stack.end()) {
        if (neutral) {
            stack.erase(same_kind);
        } else {
            same_kind->op = std::move(op);
            same_kind->enabled = true;
        }
        return true;
    }
    if (neutral) return false;
    stack.push_back(EditEntry{.op = std::move(op), .enabled = true});
    return true;
}

std::vector<OpKind> changed_kinds(const EditStack& before, const EditStack& after) {
    std::vector<OpKind> result;
    std::array<bool, stack::kOpKindCount> looked_at{};
    const auto consider = [&](const EditEntry& entry) {
        const OpKind kind = stack::op_kind(entry.op);
        bool& seen = looked_at[static_cast<std::size_t>(kind)];
        if (seen) return;
        seen = true;
        if (kind_differs(before, after, kind)) result.push_back(kind);
    };
    for (const EditEntry& entry : after) consider(entry);
    for (const EditEntry& entry : before) consider(entry);
    return result;
}

std::vector<EditStack> history_from_stack(const EditStack& stack) {
    const std::size_t n = stack.size();
    const std::size_t first = n > kMostHistorySteps ? n - kMostHistorySteps : 0;
    std::vector<EditStack> history;
    history.reserve(n - first);
    for (std::size_t j = 0; first + j < n; ++j)
        history.emplace_back(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(first + j));
    return history;
}

void reset_history(EditorSession& session) {
    session.history = history_from_stack(session.stack);
    session.labels.clear();
    const std::size_t first = session.stack.size() - session.history.size();
    for (std::size_t i = first; i < session.stack.size(); ++i)
        session.labels.emplace_back(ToolsLabel{.kinds = {stack::op_kind(session.stack[i].op)}});
    session.cursor = session.history.size();
}

EditorSession open_editor_session(EditStack stack, std::optional<std::filesystem::path> picture_path,
                                  std::optional<std::string> unread_stack_text, const ViewShape& view,
                                  CropRefit refit_crop) {
    EditorSession session;
    session.stack = std::move(stack);
    session.saved = session.stack;
    session.picture_path = std::move(picture_path);
    session.unread_stack_text = std::move(unread_stack_text);
    session.refit_crop = std::move(refit_crop);
    reset_history(session);
    if (session.refit_crop) {
        const bool was_saved = stack::stacks_equal(session.stack, session.saved);
        if (session.refit_crop(session.stack, view)) {
            // An automatic fit is part of the starting point, not an unsaved change or a step.
            if (was_saved) session.saved = session.stack;
            reset_history(session);
        }
    }
    return session;
}

void editor_apply_change(EditorSession& session, EditStack before, bool merge) {
    std::optional<StepLabel> label = std::exchange(session.pending_label, std::nullopt);
    if (stack::stacks_equal(session.stack, before)) return;

    if (session.cursor > 0) {
        const std::size_t d = session.cursor - 1;
        if (stack::stacks_equal(session.stack, session.history[d])) {
            // Back to where the stack was before step d: that step and the redo slots go.
            session.history.resize(d);
            session.labels.resize(d);
            session.cursor = d;
            session.last_kind = kNoLastKind;
            return;
        }
        if (merge) {
            session.labels[d] = label ? std::move(*label)
                                      : StepLabel(ToolsLabel{.kinds = changed_kinds(session.history[d], session.stack)});
            return;
        }
    } else if (merge) {
        return;
    }

    session.history.resize(session.cursor);
    session.labels.resize(session.cursor);
    session.labels.push_back(label ? std::move(*label) : StepLabel(ToolsLabel{.kinds = changed_kinds(before, session.stack)}));
    session.history.push_back(std::move(before));
    if (session.history.size() > kMostHistorySteps) {
        session.history.erase(session.history.begin());
        session.labels.erase(session.labels.begin());
    }
    session.cursor = session.history.size();
}

bool edit_stack_with(EditorSession& session, EditOp op) {
    EditStack before = session.stack;
    const std::uint8_t kind = kind_byte(op);
    if (!set_stack_op(session.stack, std::move(op))) return false;
    const bool merge = session.last_kind == kind;
    session.last_kind = kind;
    editor_apply_change(session, std::move(before), merge);
    return true;
}

void undo(EditorSession& session) {
    if (session.cursor == 0) return;
    session.last_kind = kNoLastKind;
    --session.cursor;
    std::swap(session.stack, session.history[session.cursor]);
}

void redo(EditorSession& session) {
    if (session.cursor >= session.history.size()) return;
    session.last_kind = kNoLastKind;
    std::swap(session.stack, session.history[session.cursor]);
    ++session.cursor;
}

void jump_to_step(EditorSession& session, std::uint64_t step) {
    const std::uint64_t target = std::min<std::uint64_t>(step, session.history.size());
    while (session.cursor > target) undo(session);
    while (session.cursor < target) redo(session);
}

void revert_to_original(EditorSession& session) {
    session.pending_label = RevertLabel{};
    session.last_kind = kNoLastKind;
    EditStack before = std::exchange(session.stack, EditStack{});
    editor_apply_change(session, std::move(before), false);
    session.applied_look.reset();
}

void toggle_swap_eyes(EditorSession& session) {
    session.last_kind = kNoLastKind;
    EditStack before = session.stack;
    const auto swap = std::find_if(session.stack.begin(), session.stack.end(), [](const EditEntry& entry) {
        return stack::op_kind(entry.op) == OpKind::SwapEyes;
    });
    if (swap != session.stack.end()) {
        swap->enabled = !swap->enabled;
    } else {
        session.stack.push_back(EditEntry{.op = stack::SwapEyesParams{}, .enabled = true});
    }
    editor_apply_change(session, std::move(before), false);
}

void restore_kept_copy(EditorSession& session) {
    if (!session.kept) return;
    session.stack = *session.kept;
    reset_history(session);
    session.last_kind = kNoLastKind;
    session.applied_look.reset();
}

}  // namespace nuvra::editor
