// Locating settings.json and loading it at start; every problem ends in a complete snapshot.
#include <system_error>

#include <fmt/core.h>

#include "appdata/appdata.h"
#include "logging/logging.h"
#include "settings/internal/json_text.h"
#include "settings/internal/load.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings {

namespace fs = std::filesystem;

SettingsError SettingsError::no_profile_dir() { return {Kind::NoProfileDir, "no APPDATA / config dir found"}; }

SettingsError SettingsError::create_dir(const fs::path& folder, std::string_view system_error) {
    return {Kind::CreateDir, fmt::format("create settings dir {}: {}", folder.string(), system_error)};
}

SettingsError SettingsError::serialize(std::string_view reason) {
    return {Kind::Serialize, fmt::format("serialize settings: {}", reason)};
}

SettingsError SettingsError::write(const fs::path& file, std::string_view system_error) {
    return {Kind::Write, fmt::format("write {}: {}", file.string(), system_error)};
}

SettingsError SettingsError::rename(const fs::path& from, const fs::path& to, std::string_view system_error) {
    return {Kind::Rename, fmt::format("rename {} -> {}: {}", from.string(), to.string(), system_error)};
}

namespace internal {
namespace {
constexpr const char* kLogTarget = "nuvra::settings";
}

SettingsResult<fs::path> settings_path_in(const std::optional<fs::path>& profile_folder) {
    if (!profile_folder) return std::unexpected(SettingsError::no_profile_dir());
    std::error_code ec;
    fs::create_directories(*profile_folder, ec);
    if (ec) return std::unexpected(SettingsError::create_dir(*profile_folder, ec.message()));
    return *profile_folder / "settings.json";
}

SettingsSnapshot load_settings_from(const SettingsResult<fs::path>& location) {
    if (!location) {
        NUVRA_LOG_WARN(kLogTarget, "locate: {}", location.error().text());
        return {};
    }
    const fs::path& file = *location;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        NUVRA_LOG_INFO(kLogTarget, "no settings file at {}; using defaults", file.string());
        return {};
    }
    auto text = appdata::read_appdata_file(file);
    if (!text) {
        NUVRA_LOG_WARN(kLogTarget, "read {}: {}", file.string(), text.error().text());
        return {};
    }
    auto value = parse_settings_text(*text);
    if (!value) {
        NUVRA_LOG_WARN(kLogTarget, "parse {}: {}", file.string(), value.error());
        return {};
    }
    if (!value->is_object()) {
        NUVRA_LOG_WARN(kLogTarget, "settings root is not a JSON object; using defaults");
        return {};
    }
    NUVRA_LOG_INFO(kLogTarget, "loaded settings from {}", file.string());
    return settings_from_json(std::move(*value));
}

bool allow_multiple_instances_at(const SettingsResult<fs::path>& location) {
    if (!location) return false;
    const auto text = appdata::read_appdata_file(*location);
    if (!text) return false;
    const auto value = parse_settings_text(*text);
    if (!value || !value->is_object()) return false;
    const auto found = value->find("allow_multiple_instances");
    return found != value->end() && found->is_boolean() && found->get<bool>();
}

}  // namespace internal

SettingsResult<fs::path> settings_path() { return internal::settings_path_in(appdata::profile_dir()); }

SettingsSnapshot load_settings() { return internal::load_settings_from(settings_path()); }

bool read_allow_multiple_instances() { return internal::allow_multiple_instances_at(settings_path()); }

}  // namespace nuvra::settings
