// Where save dialogs open (beside the source file, in the folder used last, or in a fixed folder)
// and the folder of the file saved last, kept in the shared window state; plus the file name a
// save dialog proposes. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/shared_slot.h"
#include "settings/browser_settings.h"

namespace nuvra::native::shell {

struct SharedWindowState;

// A folder kept under its own lock.
using SaveFolderSlot = LockedOptional<std::filesystem::path>;

// The render loop fills it from the settings at start; the save and folder dialogs' threads keep
// the last and the fixed folder.
struct SaveFolderBlock {
    std::atomic<settings::SaveFolderMode> save_folder{settings::SaveFolderMode::BesideOriginal};
    SaveFolderSlot save_folder_fixed;
    SaveFolderSlot save_folder_last;
    std::atomic<std::uint32_t> save_folder_fixed_changes{0};
};

// The folder the mode names (the last or the fixed one); none beside the original, for an empty slot or no state.
std::optional<std::filesystem::path> save_dialog_start_folder(const SharedWindowState* state);
// Where a save dialog opens: that folder when it is an existing folder (not a link), else the
// source's folder when there is one.
std::optional<std::filesystem::path> save_dialog_folder(const SharedWindowState* state, const std::filesystem::path& source);
// Keeps the folder of a path the user chose to save to.
void remember_save_folder(SharedWindowState* state, const std::filesystem::path& saved);
// The slot's folder as UTF-8 for the settings file; none when empty or not valid UTF-8.
std::optional<std::string> save_folder_text(const SaveFolderSlot& slot);
// The name a save dialog proposes: the source's stem ("clip.final" of "clip.final.mp4", ".hidden"
// of ".hidden"), else `fallback`, then "." and `extension`.
std::string proposed_save_name(const std::filesystem::path& source, std::string_view fallback, std::string_view extension);

}  // namespace nuvra::native::shell
