// The program's native dialogs, each on an unnamed thread of its own so that the render loop never
// waits for the user: the file and folder pickers of the open requests, the picker of the fixed save
// folder and the save dialog of an export's target. One native dialog at a time for the whole
// process: a request while `native_dialog_open` is set is dropped, and the dialog's thread clears
// the flag as the last thing it does. The dialog threads keep the state alive while they run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvra::native::shell {

struct SharedWindowState;

// Called on the dialog's thread after a successful pick only.
using FolderPicked = std::function<void(const std::filesystem::path& folder, bool include_subfolders, std::uint8_t pass_through)>;

// The folder dialog with its "include subfolders" check box; `pass_through` is handed back with
// the pick. False when another dialog is open or the thread could not start (nothing opens).
bool spawn_folder_request(std::shared_ptr<SharedWindowState> state, std::uint8_t pass_through, FolderPicked picked);

// Called on the dialog's thread with the picked files (one or more) after a successful pick only.
using FilesPicked = std::function<void(std::vector<std::filesystem::path> files)>;

// The open-files dialog. False when another dialog is open or the thread could not start.
bool spawn_file_request(std::shared_ptr<SharedWindowState> state, FilesPicked picked);

// The picker of the fixed save folder: it starts in the current fixed folder, and a pick becomes
// the fixed folder (`save_folder_fixed_changes` counts it, so the loop saves the settings).
bool spawn_folder_picker(std::shared_ptr<SharedWindowState> state);

struct ExportTargetRequest {
    std::string title;
    std::string proposed_name;  // "clip_sbs.mp4"
    std::string extension;      // "mp4"
    std::filesystem::path source;  // the exported media's path (its folder is the fallback start)
};
// Called on the dialog's thread with the chosen path, or none when the dialog was cancelled or failed.
using ExportTargetAnswer = std::function<void(std::optional<std::filesystem::path> target)>;

// The save dialog of an export: starts where the save-folder setting says (else beside the source)
// and remembers the chosen path's folder as the last one used.
bool open_export_target_dialog(std::shared_ptr<SharedWindowState> state, ExportTargetRequest request, ExportTargetAnswer answer);

}  // namespace nuvra::native::shell
