#include "depth/shared_models.h"

#include <cerrno>
#include <string>
#include <vector>

#include "appdata/appdata.h"
#include "core/thread.h"
#include "logging/logging.h"
#include "platform/machine_install/machine_install.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "nuvra::depth::shared_models";
constexpr const char* kInstallLog = "nuvra::platform::machine_install";

struct MoveReport {
    std::uint64_t moved = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t failed = 0;
};

// The moved file takes the shared folder's group and the permissions a new file there would get:
// readable by every account that uses the folder, not only by the one that downloaded it.
std::error_code take_folder_permissions(const fs::path& file, const fs::path& shared) {
    std::error_code error;
    const fs::perms folder = fs::status(shared, error).permissions();
    if (error) return error;
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read;
    fs::perms wanted = readable & (folder | fs::perms::owner_read | fs::perms::owner_write);
    if ((folder & fs::perms::group_write) != fs::perms::none) wanted |= fs::perms::group_write;
    fs::permissions(file, wanted, fs::perm_options::replace, error);
    return error;
}

std::error_code move_across(const fs::path& source, const fs::path& target, const fs::path& shared) {
    const fs::path moving = target.string() + ".moving";
    std::error_code error;
    fs::copy_file(source, moving, fs::copy_options::overwrite_existing, error);
    if (!error) error = take_folder_permissions(moving, shared);
    if (!error) fs::rename(moving, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(moving, ignored);
        return error;
    }
    fs::remove(source, error);
    return error;
}

std::error_code move_model(const fs::path& source, const fs::path& target, const fs::path& shared) {
    std::error_code error;
    fs::rename(source, target, error);
    if (error == std::errc::cross_device_link) return move_across(source, target, shared);
    if (error) return error;
    if (const auto permission_error = take_folder_permissions(target, shared)) {
        std::error_code ignored;
        fs::rename(target, source, ignored);
        return permission_error;
    }
    return {};
}

bool is_leftover(const std::string& name) {
    return name.starts_with("verified.json") || name.ends_with(".part") || name.ends_with(".lock");
}

}  // namespace

void migrate_shared_models(const fs::path& own, const fs::path& shared) {
    std::error_code error;
    fs::directory_iterator entries(own, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory)
            NUVRA_LOG_WARN(kLog, "reading {} failed: {}", own.string(), error.message());
        return;
    }
    MoveReport report;
    std::vector<fs::path> others;
    for (const fs::directory_entry& entry : entries) {
        std::error_code status_error;
        if (entry.is_symlink(status_error) || !entry.is_regular_file(status_error)) continue;
        const fs::path& source = entry.path();
        const std::string name = source.filename().string();
        if (name.size() < 5 || !name.ends_with(".onnx")) {
            others.push_back(source);
            continue;
        }
        const fs::path target = shared / name;
        std::error_code exists_error;
        if (fs::exists(fs::symlink_status(target, exists_error))) {
            std::error_code remove_error;
            if (fs::remove(source, remove_error); remove_error) {
                NUVRA_LOG_WARN(kLog, "removing duplicate {} failed: {}", source.string(), remove_error.message());
                ++report.failed;
            } else {
                ++report.duplicates;
            }
            continue;
        }
        if (const auto move_error = move_model(source, target, shared)) {
            NUVRA_LOG_WARN(kLog, "moving {} to {} failed: {}", source.string(), target.string(), move_error.message());
            ++report.failed;
        } else {
            ++report.moved;
        }
    }
    for (const fs::path& other : others)
        if (is_leftover(other.filename().string())) fs::remove(other, error);
    if (fs::is_empty(own, error) && !error) fs::remove(own, error);
    if (report.moved != 0 || report.duplicates != 0 || report.failed != 0)
        NUVRA_LOG_INFO_F(kInstallLog,
                         ({{"moved", report.moved}, {"duplicates", report.duplicates}, {"failed", report.failed}}),
                         "moved the account's own models into the shared folder");
}

void start_model_adoption() {
    const auto& shared = platform::machine_install::shared_models_dir();
    const auto& root = appdata::appdata_root();
    if (!shared || !root) return;
    const fs::path own = *root / "models";
    std::error_code error;
    if (fs::is_symlink(own, error) || !fs::is_directory(own, error)) return;
    if (fs::equivalent(own, *shared, error)) return;  // the shared folder is this account's own
    auto thread = NamedThread::start("adopt-models", [own, shared = *shared] { migrate_shared_models(own, shared); });
    if (!thread) {
        NUVRA_LOG_WARN(kInstallLog, "starting the model move failed: {}", thread.error().text());
        return;
    }
    thread->detach();
}

}  // namespace nuvra::depth
