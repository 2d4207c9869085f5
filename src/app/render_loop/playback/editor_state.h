// What the render loop keeps for the photo editor: the user's looks library, loaded once at
// start-up; the stacks of this run by picture path; and the editor session of the photo in the
// editor. Render thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "app/render_loop/control/settings_in_force.h"
#include "editor/preset/preset.h"
#include "editor/storage.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::playback {

struct EditorState {
    editor::preset::LookLibrary looks;
    editor::EditStackMemory edit_stacks;       // never trimmed during the run
    std::optional<editor::EditorSession> session;  // none while no photo is in the editor
    std::uint64_t session_generation = 0;      // the open that installed the picture in the editor
    // The request counters of the editor's keys as last handled.
    std::uint32_t toggles_seen = 0, undos_seen = 0, redos_seen = 0, saves_seen = 0;
    bool counters_read = false;  // the counters above were read once (requests before start count)
};

// Start-up: "presets.json" of the profile folder.
void load_looks(EditorState& editing);

// A still opened into the editor: its stack from this run's stacks, else from its per-file
// record. A session still open for another picture is stored and closed first.
void open_still_session(EditorState& editing, native::shell::SharedWindowState& state, const control::SettingsInForce& settings,
                        const std::filesystem::path& picture, const editor::ViewShape& view);

// The store moments of leaving the picture and of the program's exit: the session's stack goes
// to the picture's record when it changed, a failure shows "toast.editor.saveFailed"; the
// session is closed.
void close_editor_session(EditorState& editing, native::shell::SharedWindowState& state, const control::SettingsInForce& settings);

}  // namespace nuvra::app::render_loop::playback
