// How saved files are named and where save dialogs open, which file dialog is used, and what the
// built-in file browser remembers between runs. Plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nuvra::settings {

enum class FilenameSuffixStyle : std::uint8_t { Kodi, Leia };
enum class SaveFolderMode : std::uint8_t { BesideOriginal, LastUsed, Fixed };
enum class FileDialogKind : std::uint8_t { BuiltIn, System };
enum class FileBrowserView : std::uint8_t { Tiles, Rows };
enum class FileBrowserSort : std::uint8_t { Name, Newest, Smallest, Largest };

// One library or folder item on the way to a place inside a media server's library.
struct LibraryStep {
    std::string item;  // the server's id of the item
    std::string name;  // its display name
    bool operator==(const LibraryStep&) const = default;
};

struct LibraryPlace {
    std::string server;       // the id by which the file browser knows the server
    std::string server_name;  // shown as "{folder} ({server})"
    std::vector<LibraryStep> trail;
    bool operator==(const LibraryPlace&) const = default;
};

// A place the file browser was in: a local or network folder, or a place in a server's library.
using OpenedFrom = std::variant<std::filesystem::path, LibraryPlace>;

// True when the place names nothing: a folder whose path, as text, is blank, or a library place
// without a server.
bool opened_from_is_empty(const OpenedFrom& place);

struct BrowserSettings {
    FilenameSuffixStyle filename_suffix_style = FilenameSuffixStyle::Kodi;
    SaveFolderMode save_folder = SaveFolderMode::BesideOriginal;
    std::optional<std::string> save_folder_fixed;
    std::optional<std::string> save_folder_last;
    FileDialogKind file_dialog = FileDialogKind::BuiltIn;
    FileBrowserView file_browser_view = FileBrowserView::Tiles;
    FileBrowserSort file_browser_sort = FileBrowserSort::Name;
    float file_browser_tile_scale = 1.0f;                  // steps of 1/8, [0.75, 2.5]
    std::vector<OpenedFrom> file_browser_recent_folders;   // at most 10 after reading
    std::vector<std::string> file_browser_network_shares;  // at most 20 after reading
    std::optional<OpenedFrom> file_browser_last_folder;
    bool operator==(const BrowserSettings&) const = default;
};

}  // namespace nuvra::settings
