// One save of the settings file, as the writer thread runs it.
#pragma once

#include <filesystem>

#include "settings/internal/json.h"
#include "settings/settings.h"

namespace nuvra::settings::internal {

// Saves the keys of `settings` that differ from `last_saved` (the object of the last successful
// save) into the file at `location` as it now stands, holding "settings.json.lock" from before the
// read until the new file has replaced the old one through "settings.json.part". Keys at their
// default are left out of the file. A file that cannot be used as a settings object, or that
// holds keys or values the rewrite does not keep (unknown keys, values of the wrong kind or out of
// range, older keys), is kept as "settings.json.bad" before it is replaced, and the log says where.
// The lock is waited for at most kSidecarLockPatience. Returns the snapshot's own object, which
// becomes the next `last_saved`. Without a changed key it touches no file.
SettingsResult<Json> save_settings_merged(const SettingsResult<std::filesystem::path>& location,
                                          const SettingsSnapshot& settings, const Json& last_saved);

}  // namespace nuvra::settings::internal
