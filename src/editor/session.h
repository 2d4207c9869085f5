// The editor session: the edit stack of the photo open in the editor and everything needed to
// change it safely: the copy last stored, the undo history (at most 100 steps) with its cursor
// and the description of each step, and the state that decides whether a change starts a step of
// its own or joins the previous one (a slider drag is one step). Every change goes through the
// commands here; each either leaves the stack unchanged and records nothing, or records, merges
// or cancels one step. The session lives on the render thread and takes no lock; it holds no GPU
// state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editor/stack/edit_op.h"

namespace nuvra::editor::preset {
struct Preset;
}

namespace nuvra::editor {

using stack::EditEntry;
using stack::EditOp;
using stack::EditStack;
using stack::OpKind;

inline constexpr std::size_t kMostHistorySteps = 100;
// Values of `last_kind` outside the 24 kinds: they never equal a kind, so nothing merges after them.
inline constexpr std::uint8_t kNoLastKind = 254;
inline constexpr std::uint8_t kLookAmountKind = 255;

// The description of one history step.
struct ToolsLabel {
    std::vector<OpKind> kinds;  // possibly empty ("Edit")
    bool operator==(const ToolsLabel&) const = default;
};
struct NamedLabel {
    struct Plain {
        bool operator==(const Plain&) const = default;
    };
    struct OnOff {
        bool on = false;
        bool operator==(const OnOff&) const = default;
    };
    struct Value {
        std::string text;
        bool operator==(const Value&) const = default;
    };
    OpKind tool = OpKind::SwapEyes;
    std::variant<Plain, OnOff, Value> detail;
    std::string name;  // UI text key of the control
    bool operator==(const NamedLabel&) const = default;
};
struct LookLabel {
    std::string look;                   // a built-in look id or a user preset's id, never a name
    std::optional<std::string> detail;  // shown beside the text
    bool operator==(const LookLabel&) const = default;
};
struct RevertLabel {
    bool operator==(const RevertLabel&) const = default;
};
using StepLabel = std::variant<ToolsLabel, NamedLabel, LookLabel, RevertLabel>;

// The look last applied: valid only while the stack equals `after`.
struct AppliedLook {
    std::vector<EditOp> base;  // the look-kind ops the stack had when the look was applied
    std::vector<EditOp> look;  // the look's own look-kind ops, in the look's order
    EditStack after;           // the stack right after the look was applied or its amount changed
    std::string id;
    float amount = 1;  // 0..2
};

// The picture as the geometric commands see it: width over height, whether the view shows both
// eyes (then depth balance, align and convergence count for the crop fit) and whether the fit may
// change the crop's aspect when the centred fit had to shrink.
struct ViewShape {
    float ratio = 1;
    bool shows_both_eyes = false;
    bool free_aspect = false;
};

// Fits the crop of the stack's geometry op inside the part of the picture its geometric ops leave
// covered; returns whether the stack changed. It records nothing and leaves a stack whose
// geometry entry is disabled as it is.
using CropRefit = std::function<bool(EditStack& stack, const ViewShape& view)>;

struct EditorSession {
    EditStack stack;
    EditStack saved;  // as last stored, or as found when the editor opened
    // Slot i below `cursor`: the stack before step i; at or above it: the stack after step i.
    std::vector<EditStack> history;
    std::vector<StepLabel> labels;  // as long as `history`
    std::uint64_t cursor = 0;       // steps applied, 0..history.size()
    std::optional<StepLabel> pending_label;  // taken by the next editor_apply_change
    std::uint8_t last_kind = kNoLastKind;
    std::optional<AppliedLook> applied_look;

    // Passed along for storage.
    std::optional<std::filesystem::path> picture_path;  // none: nothing to store
    std::optional<std::string> unread_stack_text;       // the stored text that could not be read
    std::optional<EditStack> panel_open_entries;        // the stack when the editor panel opened
    std::optional<EditStack> kept;                      // a copy the render loop can restore

    // The crop fit of the geometric commands; none fits nothing.
    CropRefit refit_crop;
};

// --- The stack ---

// Puts one op into a stack: replaces (and enables) the first entry of its kind, removes that entry
// when the op is neutral, or appends the op when the kind is new. Returns whether the stack
// changed (true also when the replacing op equals the old one).
bool set_stack_op(EditStack& stack, EditOp op);

// The kinds whose entries differ between two stacks: kinds present in `after` first, in the order
// they first appear there, then kinds present only in `before`; each kind once.
std::vector<OpKind> changed_kinds(const EditStack& before, const EditStack& after);

// One snapshot per step of a stack that was loaded rather than built step by step: snapshot j is
// the first s + j entries, s being the entries beyond the newest 100 (which cannot be undone).
std::vector<EditStack> history_from_stack(const EditStack& stack);

// --- The session ---

// A session opened on a stack (the stored one, or the one kept for the picture during this run):
// the stack is also `saved`, its rows the history. The crop is fitted once; a fit of an unchanged
// stack counts as stored and belongs to the starting point.
EditorSession open_editor_session(EditStack stack, std::optional<std::filesystem::path> picture_path,
                                  std::optional<std::string> unread_stack_text, const ViewShape& view,
                                  CropRefit refit_crop = {});

// The history of the current stack, one step per entry; `last_kind` and the pending label stay.
void reset_history(EditorSession& session);

// Records the change from `before` to the current stack: nothing when they are equal; back to the
// stack before the last step cancels that step (and the redo slots); with `merge` the change joins
// the last step; otherwise a new step (dropping the redo slots and, past 100, the oldest step).
// The pending label is consumed in every case.
void editor_apply_change(EditorSession& session, EditStack before, bool merge);

// The plain command: set_stack_op, then one step (merged with the last one when the previous
// command was of the same kind). Returns whether the stack changed.
bool edit_stack_with(EditorSession& session, EditOp op);

// The command of the UI, the render loop and the alignment request. Ops that move the picture
// (align, convergence, depth balance, geometry, orient) also refit the crop; a change of the left
// eye's orientation carries masks, brushes, heal and depth strokes and the crop along, and any
// orientation change drops the align and colour-match entries; all of it forms one step.
void editor_apply_command(EditorSession& session, EditOp op, const ViewShape& view);

void undo(EditorSession& session);
void redo(EditorSession& session);
// Step 0 is the starting point, step k the state after step k; beyond the history is its end.
void jump_to_step(EditorSession& session, std::uint64_t step);
// Empties the stack as one step reading "Revert to Original"; nothing on an empty stack.
void revert_to_original(EditorSession& session);
// Inverts the first swap-eyes entry's enabled flag, or appends one; always its own step.
void toggle_swap_eyes(EditorSession& session);
// Puts the kept copy back as the starting point of a new history.
void restore_kept_copy(EditorSession& session);

// --- Looks ---

enum class LookSource : std::uint8_t { Builtin, UserPreset };
struct LookRef {
    LookSource source = LookSource::Builtin;
    std::size_t index = 0;
};

// The look's ops, none for an index past its list.
std::optional<std::vector<EditOp>> look_ops(const LookRef& look, std::span<const preset::Preset> presets);
// The id stored in step labels: the built-in id or the preset's "id"; none past the list.
std::optional<std::string> look_id(const LookRef& look, std::span<const preset::Preset> presets);
// The stack the session would have after applying a look of these ops at amount 1 (the preview
// and the looks' thumbnails); the session is not changed.
EditStack stack_with_look(const EditorSession& session, std::span<const EditOp> ops);
// Applies a look as one step; a second look applied right after the first starts from the ops the
// photo had before the first.
void apply_look(EditorSession& session, const LookRef& look, std::span<const preset::Preset> presets);
// Re-blends the applied look at `amount` (0..2); consecutive changes form one step. Nothing when
// the stack changed since the look was applied. `detail` is the label's text beside the look.
void set_look_amount(EditorSession& session, float amount, std::optional<std::string> detail = std::nullopt);

// --- The history list ---

// The UI text key of an op kind's name ("editor.section.light", ...).
std::string_view tool_name_key(OpKind kind);
// The text of one history row in the UI language; user presets give their current names.
std::string step_row_text(const StepLabel& label, std::span<const preset::Preset> presets);

}  // namespace nuvra::editor
