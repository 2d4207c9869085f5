#include <sys/stat.h>

#include "logging/logging.h"
#include "playlist/list_file/reading.h"

namespace nuvra::playlist::list_file {
namespace {

constexpr const char* kLogTarget = "nuvra::playlist";

}  // namespace

bool PresenceCache::direct(const std::filesystem::path& path) {
    ++direct_queries_;
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

void PresenceCache::list(const std::filesystem::path& folder, Folder& record) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        NUVRA_LOG_DEBUG(kLogTarget, "playlist: cannot list '{}'", folder.string());
        record.state = State::Failed;
        return;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // Links are answered by a direct query, which follows them; devices, pipes and sockets
        // never count as present.
        const std::filesystem::file_status status = it->symlink_status(ec);
        if (ec) continue;
        if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))
            record.names.insert(it->path().filename().string());
    }
    record.state = State::Listed;
}

bool PresenceCache::path_exists(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path name = path.filename();
    if (folder.empty() || name.empty() || name == "." || name == "..") return direct(path);
    Folder& record = folders_[folder];
    if (record.state == State::Counting) {
        if (record.lookups < kDirectQueriesPerFolder) {
            ++record.lookups;
            return direct(path);
        }
        list(folder, record);
    }
    if (record.state == State::Listed && record.names.contains(name.string())) return true;
    return direct(path);
}

}  // namespace nuvra::playlist::list_file
