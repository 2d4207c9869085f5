// The per-user folders: the app-data root (machine-bound state: instance locks, models, update
// record) and the profile folder (settings, looks), which NUVRA_PROFILE_DIR may move.
// Each is worked out once per process on first use; any thread may call these.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace nuvra::appdata {

// "$XDG_CONFIG_HOME/Nuvra" (default "~/.config/Nuvra"); absent when no config folder is known.
// The first call moves an older "nuvra-app" folder to "Nuvra" when only the old one exists.
const std::optional<std::filesystem::path>& appdata_root();

// "$XDG_CACHE_HOME/Nuvra" (default "~/.cache/Nuvra"): files the program may lose at any time
// (the originals store's tile files). Read from the environment on every call, never created
// here; absent when no home folder is known.
std::optional<std::filesystem::path> cache_root();

// NUVRA_PROFILE_DIR when set and not empty, else `appdata_root`.
const std::optional<std::filesystem::path>& profile_dir();

// The largest app-data file read, in bytes.
inline constexpr std::size_t kMaxAppdataFileBytes = 16u << 20;

// Reads a whole text file and drops one leading byte-order mark. Only a regular file of at most
// kMaxAppdataFileBytes is read; it is opened non-blocking, so a FIFO or device put at the name
// cannot hang the program. Errors: kind NotFound for a missing file, InvalidData for something
// that is not a regular file ("not a regular file"), a larger file ("larger than ... bytes") or
// content that is not UTF-8, Io (or PermissionDenied) otherwise. The error text is the bare
// reason ("No such file or directory"); callers name the file. Never logs, takes no lock.
Result<std::string> read_appdata_file(const std::filesystem::path& file);

// The steps behind the two folders, without the once-per-process caching, for tests.
namespace detail {
// The user's roaming configuration folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::optional<std::filesystem::path> roaming_config_folder();
// The user's cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache.
std::optional<std::filesystem::path> cache_folder();
// Picks "Nuvra" under `roaming`, moving a lone legacy "nuvra-app" there first.
std::filesystem::path migrate_legacy_appdata(const std::filesystem::path& roaming);
std::optional<std::filesystem::path> compute_profile_dir(
    const std::optional<std::string>& override_variable,
    const std::optional<std::filesystem::path>& root);
// Component-wise comparison: '/' and '\' alike, empty and "." components ignored.
bool same_folder(const std::string& a, const std::string& b);
}  // namespace detail

}  // namespace nuvra::appdata
