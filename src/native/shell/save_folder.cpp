#include "native/shell/save_folder.h"

#include "core/utf8.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {
namespace {

namespace fs = std::filesystem;

bool is_plain_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    return !ec && fs::is_directory(status);
}

}  // namespace

std::optional<fs::path> save_dialog_start_folder(const SharedWindowState* state) {
    if (!state) return std::nullopt;
    switch (state->save_folders.save_folder.load()) {
        case settings::SaveFolderMode::LastUsed: return state->save_folders.save_folder_last.get();
        case settings::SaveFolderMode::Fixed: return state->save_folders.save_folder_fixed.get();
        case settings::SaveFolderMode::BesideOriginal: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> save_dialog_folder(const SharedWindowState* state, const fs::path& source) {
    if (auto start = save_dialog_start_folder(state); start && is_plain_folder(*start)) return start;
    if (source.has_parent_path() && !source.parent_path().empty()) return source.parent_path();
    return std::nullopt;
}

void remember_save_folder(SharedWindowState* state, const fs::path& saved) {
    if (!state || !saved.has_parent_path() || saved.parent_path().empty()) return;
    state->save_folders.save_folder_last.set(saved.parent_path());
}

std::optional<std::string> save_folder_text(const SaveFolderSlot& slot) {
    const auto folder = slot.get();
    if (!folder || !utf8::is_valid(folder->native())) return std::nullopt;
    return folder->native();
}

std::string proposed_save_name(const fs::path& source, std::string_view fallback, std::string_view extension) {
    const std::string name = source.filename().native();
    std::string stem;
    if (!name.empty() && name != "." && name != "..") {
        const std::size_t dot = name.rfind('.');
        stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    if (stem.empty() || !utf8::is_valid(stem)) stem = fallback;
    return stem + "." + std::string(extension);
}

}  // namespace nuvra::native::shell
