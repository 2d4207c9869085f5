// The desktop's own dialogs for picking a folder, files to open or a file to save to: the desktop portal's file
// chooser over the session bus, else `zenity` (started with an argument list, never a shell).
// Both calls block the calling thread until the user answers, so they run on a thread of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace nuvra::platform::shell_services {

enum class DialogRoute : std::uint8_t { Portal, Zenity };

// What the user answered. No path: the dialog was cancelled.
struct DialogAnswer {
    std::optional<std::filesystem::path> path;
    std::vector<std::filesystem::path> paths;  // every picked file, `path` first (the open-files dialog)
    bool include_subfolders = false;  // the folder dialog's check box (the portal's dialog only)
    DialogRoute route = DialogRoute::Portal;
};

struct FolderDialogRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    // The label of an "include subfolders" check box; none shows no check box.
    std::optional<std::string> subfolder_label;
    std::string owner;  // the portal's parent window ("x11:<hex id>"), empty for none
};

struct OpenFilesDialogRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    std::string owner;
};

struct SaveDialogRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    std::string proposed_name;  // "clip.ply"
    std::string extension;      // "ply": the dialog's one file type
    std::string owner;
};

// An error when neither the portal nor zenity could show the dialog, or when the one that ran failed.
Result<DialogAnswer> pick_folder(const FolderDialogRequest& request);
Result<DialogAnswer> pick_save_path(const SaveDialogRequest& request);
// One or more files to open.
Result<DialogAnswer> pick_open_files(const OpenFilesDialogRequest& request);

}  // namespace nuvra::platform::shell_services
