// A photo's edit stack kept with the photo: the text property "nuvra:EditStack" of its per-file
// record (extended attribute or side file), and, for this run, a map from picture path to the
// latest stack, so that stacks of pictures that cannot carry a record (archive members, motion
// photos, disc titles) survive switching pictures. All on the render thread. Logs at warning level
// under nuvra::editor.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "editor/session.h"
#include "settings/depth_settings.h"

namespace nuvra::editor {

// Latest stack per picture during this run; paths compared element by element. Never trimmed.
using EditStackMemory = std::map<std::filesystem::path, EditStack>;

// The toast shown when a store fails (kind: error).
inline constexpr std::string_view kSaveFailedToastKey = "toast.editor.saveFailed";
inline constexpr std::string_view kSaveToastId = "editor-save";

struct LoadedStack {
    EditStack stack;
    std::optional<std::string> unread_text;  // the whole stored value, when it did not decode
};

// The stack a picture opens with: this run's copy, else the record's stored stack, else empty. A
// stored value that does not decode gives an empty stack and is kept to be written back as it was.
LoadedStack load_picture_stack(const std::filesystem::path& picture, const EditStackMemory& memory);

// The editor session of a picture, opened on load_picture_stack's stack.
EditorSession open_picture_session(const std::filesystem::path& picture, const EditStackMemory& memory,
                                   const ViewShape& view, CropRefit refit_crop = {});

// Whether the stack differs from the copy taken when the editor panel opened (none: unchanged);
// the `changed` of persist_edit_stack for the store moments of leaving the picture, closing the
// panel and leaving the program.
bool changed_since_panel_opened(const EditorSession& session);

enum class StoreOutcome : std::uint8_t {
    Nothing,  // the stack equals the stored one, or there is nowhere to store it
    Stored,   // stored (or nothing can be stored for the path); `saved` advanced
    Failed,   // the record could not be written or removed: logged, `saved` kept; show the toast
};

// Stores the session's stack with the photo when it differs from `saved`, and remembers it for
// this run in every case. With storage off (or filename suffixes) only a picture that already has
// a record, or whose stack was changed while the panel was open (`changed`), is stored, the latter
// in the side file. An empty stack removes the property (writing back a stored text that could not
// be read); a record left empty is deleted. `clear_rotation` removes the record's legacy rotation
// in the same write. Every other field of the record is written back as it was read.
StoreOutcome persist_edit_stack(EditorSession& session, settings::PerFileStorage storage, EditStackMemory& memory,
                                bool changed, bool clear_rotation = false);

}  // namespace nuvra::editor
