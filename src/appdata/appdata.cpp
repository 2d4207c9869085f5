#include "appdata/appdata.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/fd.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::appdata {
namespace fs = std::filesystem;

namespace {
constexpr const char* kLogTarget = "nuvra::appdata";

std::vector<std::string> folder_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    auto finish = [&] {
        if (!current.empty() && current != ".") parts.push_back(current);
        current.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\') finish();
        else current += c;
    }
    finish();
    return parts;
}

// $HOME when absolute, else the password database's home folder.
std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::nullopt;
    return fs::path(home);
}

bool exists_no_error(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

}  // namespace

namespace detail {

std::optional<fs::path> roaming_config_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
    const auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::optional<fs::path> cache_folder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
    const auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".cache";
}

fs::path migrate_legacy_appdata(const fs::path& roaming) {
    const fs::path current = roaming / "Nuvra";
    const fs::path legacy = roaming / "nuvra-app";
    const bool legacy_exists = exists_no_error(legacy);
    const bool current_exists = exists_no_error(current);
    if (current_exists) {
        if (legacy_exists)
            NUVRA_LOG_WARN(kLogTarget,
                           "legacy 'nuvra-app' AppData directory found alongside current ({}); using "
                           "current and leaving legacy in place",
                           legacy.string());
        return current;
    }
    if (!legacy_exists) return current;
    std::error_code ec;
    fs::rename(legacy, current, ec);
    if (ec) {
        NUVRA_LOG_WARN(kLogTarget, "AppData migration failed: {} ({}); falling back to legacy directory",
                       legacy.string(), ec.message());
        return legacy;
    }
    NUVRA_LOG_INFO(kLogTarget, "migrated AppData directory: {} -> {}", legacy.string(), current.string());
    return current;
}

bool same_folder(const std::string& a, const std::string& b) {
    const bool a_absolute = !a.empty() && (a[0] == '/' || a[0] == '\\');
    const bool b_absolute = !b.empty() && (b[0] == '/' || b[0] == '\\');
    return a_absolute == b_absolute && folder_components(a) == folder_components(b);
}

std::optional<fs::path> compute_profile_dir(const std::optional<std::string>& override_variable,
                                            const std::optional<fs::path>& root) {
    if (!override_variable || override_variable->empty()) return root;
    const fs::path candidate(*override_variable);
    if (!root || !same_folder(*override_variable, root->string()))
        NUVRA_LOG_INFO(kLogTarget, "profile directory from {}: {}", "NUVRA_PROFILE_DIR", candidate.string());
    return candidate;
}

}  // namespace detail

const std::optional<fs::path>& appdata_root() {
    static const std::optional<fs::path> root = []() -> std::optional<fs::path> {
        const auto roaming = detail::roaming_config_folder();
        if (!roaming) return std::nullopt;
        return detail::migrate_legacy_appdata(*roaming);
    }();
    return root;
}

std::optional<fs::path> cache_root() {
    const auto folder = detail::cache_folder();
    if (!folder) return std::nullopt;
    return *folder / "Nuvra";
}

const std::optional<fs::path>& profile_dir() {
    static const std::optional<fs::path> dir = [] {
        const char* variable = std::getenv("NUVRA_PROFILE_DIR");
        const auto root = appdata_root();
        return detail::compute_profile_dir(variable ? std::optional<std::string>(variable) : std::nullopt,
                                           root);
    }();
    return dir;
}

Result<std::string> read_appdata_file(const fs::path& file) {
    auto bytes = read_regular_file(file, kMaxAppdataFileBytes);
    if (!bytes) return bytes;
    if (!utf8::is_valid(*bytes))
        return fail(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
    if (bytes->starts_with("\xEF\xBB\xBF")) bytes->erase(0, 3);
    return bytes;
}

}  // namespace nuvra::appdata
