// Looks as operations: the eight kinds a look may touch, the twelve built-in looks, blending a
// look's ops over a photo's own at an amount, and putting ops into a stack in place of the look
// kinds. Pure functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "editor/stack/edit_op.h"

namespace nuvra::editor::stack {

// light, color, curve, hsl, grade, details, vignette, grain: the order blended ops come out in.
inline constexpr std::array<OpKind, 8> kLookKinds = {OpKind::Light, OpKind::Color,   OpKind::Curve,
                                                     OpKind::Hsl,   OpKind::Grade,   OpKind::Details,
                                                     OpKind::Vignette, OpKind::Grain};
bool is_look_kind(OpKind kind);

struct BuiltinLook {
    std::string_view id;         // stored in history labels
    std::string_view label_key;  // UI text key
};
inline constexpr std::size_t kBuiltinLookCount = 12;
extern const std::array<BuiltinLook, kBuiltinLookCount> kBuiltinLooks;

// The ops of built-in look `index` (0..11), each with every value set; none past the table.
std::optional<std::vector<EditOp>> builtin_look_ops(std::size_t index);
// The row of a built-in look id, if it is one.
std::optional<std::size_t> builtin_look_index(std::string_view id);

// Copies of the ops of the enabled rows whose kind is a look kind, in stack order.
std::vector<EditOp> stack_look_ops(std::span<const EditEntry> stack);

// Per look kind, in kLookKinds order: the last op of the kind in `base` and in `look` (a missing
// side counts as the kind's neutral op), blended as base + (look − base) × amount (amount clamped
// to 0..2) with each value limited to its range and grade hues taken the short way round the
// circle; kinds neither list holds, and results that are neutral, are left out.
std::vector<EditOp> blend_look_ops(std::span<const EditOp> base, std::span<const EditOp> look, float amount);

// Removes every row of a look kind, enabled or not, keeping the others' order, then appends each
// op as an enabled row.
void replace_look_ops(EditStack& stack, std::span<const EditOp> ops);

}  // namespace nuvra::editor::stack
