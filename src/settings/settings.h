// The settings store: settings.json in the profile folder, read leniently into a SettingsSnapshot
// and written back by the "settings-writer" thread (settings/writer.h). Depends on appdata and
// logging. Loading shares no state and may run on any thread; it takes no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/snapshot.h"

namespace nuvra::settings {

// Why the settings file could not be located or saved; `message` is the display text.
struct SettingsError {
    enum class Kind : std::uint8_t { NoProfileDir, CreateDir, Serialize, Write, Rename };
    Kind kind = Kind::Serialize;
    std::string message;

    static SettingsError no_profile_dir();
    static SettingsError create_dir(const std::filesystem::path& folder, std::string_view system_error);
    static SettingsError serialize(std::string_view reason);
    static SettingsError write(const std::filesystem::path& file, std::string_view system_error);
    static SettingsError rename(const std::filesystem::path& from, const std::filesystem::path& to,
                                std::string_view system_error);
    const std::string& text() const { return message; }
};

template <class T>
using SettingsResult = std::expected<T, SettingsError>;

// "settings.json" in the profile folder, which is created (with its parents) when missing.
// Fails with NoProfileDir when no profile folder is known, CreateDir when it cannot be made.
SettingsResult<std::filesystem::path> settings_path();

// The settings at start: the file read over the defaults key by key, then normalised. Never fails
// and never writes the file: a missing or unusable file gives the defaults, a value that cannot be
// read gives its member's default, and each problem is logged.
SettingsSnapshot load_settings();

// For start-up, when another instance already runs: the file's `allow_multiple_instances` when
// the file is a JSON object holding it as a boolean, false in every other case. Logs nothing and
// reads no other key.
bool read_allow_multiple_instances();

}  // namespace nuvra::settings
