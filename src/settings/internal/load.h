// The steps of locating and loading the settings file with the folder given, for tests and for
// the writer, which re-reads the file before merging into it.
#pragma once

#include <filesystem>
#include <optional>

#include "settings/settings.h"

namespace nuvra::settings::internal {

// `profile_folder` joined with "settings.json", creating the folder when missing.
SettingsResult<std::filesystem::path> settings_path_in(const std::optional<std::filesystem::path>& profile_folder);

// The load of `load_settings` for a located (or unlocatable) settings file.
SettingsSnapshot load_settings_from(const SettingsResult<std::filesystem::path>& location);

// The start-up's own read of `allow_multiple_instances` for a located (or unlocatable) file.
bool allow_multiple_instances_at(const SettingsResult<std::filesystem::path>& location);

}  // namespace nuvra::settings::internal
