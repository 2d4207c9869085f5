// The user's saved looks: named, reusable lists of edit ops kept in "presets.json" in the profile
// folder. The render loop loads the library once and keeps it; each look action of the editor
// panel changes the list in memory and saves, and a save merges the change into the file under
// the exclusive lock of "presets.json.lock", so that running instances keep each other's
// changes. A file that could not be read is never written over. Logs at warning level under
// nuvra::editor. A library is owned by one thread (the render loop's).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "editor/stack/edit_op.h"

namespace nuvra::editor::preset {

struct Preset {
    std::string id;    // unique within the library after loading
    std::string name;  // the label shown to the user
    std::vector<stack::EditOp> ops;
    bool operator==(const Preset&) const = default;
};

struct LookLibrary {
    std::optional<std::filesystem::path> path;      // "presets.json"; none: saving does nothing
    std::vector<Preset> presets;                     // as the user sees them, in display order
    std::vector<json::Json> preserved_entries;       // file entries that did not read as a look
    std::vector<Preset> saved_presets;               // as last loaded or saved: the merge's base
    bool is_unreadable = false;                      // the file exists but did not read: no saving
};

// "presets.json" in the profile folder, which is created when missing; none (and logged "presets:
// could not create config dir: {error}") when there is no profile folder or it cannot be made.
std::optional<std::filesystem::path> presets_file_path();

// The library at render-loop start: empty without a path, else load_presets of it.
LookLibrary load_look_library();

// The library of `path`. A missing file is an empty library; a file that cannot be read or
// parsed, or whose "presets" is neither an array nor null, an empty and unreadable one. Entries
// that do not read as a look are logged and kept as they are; empty or repeated ids become
// "legacy-{i}" ("legacy-{i}-{n}" while taken).
LookLibrary load_presets(const std::filesystem::path& path);

// Merges the library's changes into the file: re-reads it under the lock, removes the looks
// deleted here, puts the looks changed here in place (or at the end), keeps everything else, and
// replaces the file atomically. On success `saved_presets` becomes a copy of `presets`.
void save_presets(LookLibrary& library);

// A new look's id: the process id, the time in nanoseconds and a process-wide counter, in hex.
std::string new_look_id();
// "Look {n}" with the smallest n ≥ 1 that no look carries.
std::string default_look_name(const LookLibrary& library);

// The look actions of the editor panel; each saves the library when it changed something (rename
// and delete save in every case). `stack` is the open session's stack, whose enabled look-kind
// ops make the look; without any, add and update do nothing.
void add_look(LookLibrary& library, std::span<const stack::EditEntry> stack, std::string_view typed_name);
void update_look_ops(LookLibrary& library, std::size_t index, std::span<const stack::EditEntry> stack);
void rename_look(LookLibrary& library, std::size_t index, std::string_view new_name);
void delete_look(LookLibrary& library, std::size_t index);

}  // namespace nuvra::editor::preset
