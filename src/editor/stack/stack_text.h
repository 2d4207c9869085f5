// The stored form of edit operations and edit stacks. An op is a JSON object whose "tool" holds
// the kind's tag beside the kind's own keys; the reader also takes older key names and an array
// form (tag first, then the values in declaration order), ignores unknown keys, gives missing keys
// their defaults and clamps nothing. A stack is {"entries": [{"enabled": ..., "op": ...}, ...]},
// kept in a photo's per-file record as "deflate:" + base64 of its zlib stream. Every object is
// written with its keys in ascending byte order; a non-finite number becomes null, and a stack
// holding one is not stored. Pure functions; any thread. Logs at warning level: skipped list
// elements and entries (nuvra::editor::stack and the list readers' targets), refused stores and
// unreadable stored stacks (nuvra::editor).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "editor/stack/edit_op.h"

namespace nuvra::editor::stack {

using json::Conversion;
using json::Json;

// --- One op ---

// The op's object. Fails only when a seed raster cannot be encoded. "chosen-crop", "gamma" and
// "edge-dilation" are left out while unset, the depth op's "brushes" while empty; the align op
// writes "roll-deg" and "scale", never their older names.
Conversion<Json> serialize_edit_op(const EditOp& op);

// The op of one JSON value, or the one error that stopped the reading ("missing field `tool`",
// "unknown variant `x`, expected one of ...", "invalid type: ..., expected struct LightParams",
// "invalid length ...", "invalid value: integer `256`, expected u8", "duplicate field `roll-deg`").
Conversion<EditOp> deserialize_edit_op(const Json& value);

// The kind named by a "tool" value: one of the 24 tags exactly.
Conversion<OpKind> parse_tool_tag(const Json& value);

// One element of a local op's "adjustments": an object only (no array form). Parts that do not
// read are logged and skipped, parts after the sixth dropped; without any part a legacy "mask"
// ({"cx", "cy", "radius", "feather"} or [cx, cy, radius, feather]) becomes one radial part.
Conversion<LocalAdjustment> deserialize_local_item(const Json& value);
Conversion<Perspective> deserialize_perspective(const Json& value);
// "turns" a whole number 0..255 kept modulo 4, "mirror" a flag.
Conversion<EyeOrientation> deserialize_eye_orientation(const Json& value);
// Never fails: an unknown name or a non-string logs "editor: unknown lens character ({error});
// using the default" and gives Ideal.
LensCharacter read_lens_character(const Json& value);

// True when the op's written object holds a null that stands for a non-finite number (the null
// of an unset hdr "on" is a value and does not count).
bool op_holds_non_finite(const Json& op_object);

// --- A stack ---

// The entries of an "entries" array, in order; an element that does not read is logged
// ("editor: edit-stack entry {index} rejected ({error}); skipping") and skipped. An entry is an
// object with "op" (required) and "enabled" (a flag, true when missing), or [op] / [op, enabled].
EditStack read_stack_entries(const Json& entries);

// The document {"entries": [...]} of a stack.
Conversion<Json> edit_stack_document(const EditStack& stack);

struct EncodeRefusal {
    enum class Kind : std::uint8_t { Serialize, NonFinite, Compress };
    Kind kind = Kind::Serialize;
    std::string detail;  // the writer's or compressor's error
};

// The stored text of a non-empty stack: "deflate:" + base64 of the zlib stream (level 9) of its
// compact document. A refusal has been logged ("editor: edit-stack serialize failed: {}",
// "editor: edit-stack holds a non-finite value; leaving the sidecar as it is", "editor:
// edit-stack compress failed: {}"); the caller then leaves the stored value as it was.
std::expected<std::string, EncodeRefusal> encode_edit_stack(const EditStack& stack);

// Most bytes a stored stack may inflate to.
inline constexpr std::size_t kMostInflatedStackBytes = 268435456;

// The stack of a stored text, or the reason it could not be read, which has been logged
// ("editor: edit-stack {reason}, starting empty" for "base64 decode failed: {}", "inflate failed:
// {}" and "inflates past 268435456 bytes"; "editor: edit-stack parse failed, starting empty: {}").
// White space around the text is ignored; a text without "deflate:" is base64 of the JSON itself.
// The root is {"entries": [...]} (other keys skipped, no "entries" is an empty stack, "entries"
// twice an error) or an array holding at most the entries array. `most_bytes` caps the inflated
// size; callers other than tests keep the default.
std::expected<EditStack, std::string> decode_stored_stack(std::string_view text,
                                                          std::size_t most_bytes = kMostInflatedStackBytes);

}  // namespace nuvra::editor::stack
