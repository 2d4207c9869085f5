// One save: the changed keys merged into the file on disk under the sidecar lock, written through
// a flushed temporary file that then replaces the settings file.
#include "settings/internal/save.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "appdata/appdata.h"
#include "depth/sidecar_lock.h"
#include "logging/logging.h"
#include "settings/internal/json_text.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings::internal {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLogTarget = "nuvra::settings";

fs::path beside(const fs::path& file, std::string_view suffix) {
    fs::path sibling = file;
    sibling += std::string(suffix);
    return sibling;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a failing close (a late write error) can be reported.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Creates or empties `file` with owner-only permissions, writes `text` and flushes it to the disk.
// Gives the system error's description on failure.
std::optional<std::string> write_flushed(const fs::path& file, std::string_view text) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return std::strerror(errno);
    if (::fchmod(fd.get(), 0600) != 0) return std::strerror(errno);  // an older file may be wider
    while (!text.empty()) {
        const ssize_t written = ::write(fd.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::strerror(errno);
        if (written == 0) return std::string("failed to write whole buffer");
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd.get()) != 0) return std::strerror(errno);
    if (fd.close() != 0) return std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> read_raw(const fs::path& file, std::string& bytes) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::strerror(errno);
    char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Keeps the bytes of a settings file that is about to be overwritten whole as "settings.json.bad",
// so that a file damaged by hand or by another program is not lost. A hard link keeps them without
// reading them (the file may be unreadable to us); a copy serves where links are refused.
SettingsResult<void> keep_unusable_copy(const fs::path& file) {
    const fs::path kept = beside(file, ".bad");
    if (::unlink(kept.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(SettingsError::write(kept, std::strerror(errno)));
    if (::link(file.c_str(), kept.c_str()) != 0) {
        std::string bytes;
        std::optional<std::string> failure = read_raw(file, bytes);
        if (!failure) failure = write_flushed(kept, bytes);
        if (failure) return std::unexpected(SettingsError::write(kept, *failure));
    }
    NUVRA_LOG_WARN(kLogTarget, "kept a copy of the unusable settings file at {}", kept.string());
    return {};
}

// The object the changes go into: the file as this version reads it, or the new object alone when
// the file cannot be used (after keeping a copy of it).
SettingsResult<Json> merge_base(const fs::path& file, const Json& new_object, const Json& defaults) {
    auto text = appdata::read_appdata_file(file);
    if (!text && text.error().kind == ErrorKind::NotFound) return defaults;
    if (!text) {
        NUVRA_LOG_WARN(kLogTarget, "read {} for merge: {}; overwriting it whole", file.string(), text.error().text());
    } else if (auto value = parse_settings_text(*text); value && value->is_object()) {
        auto reread = settings_to_json_object(settings_from_json(std::move(*value)));
        return reread ? std::move(*reread) : new_object;
    } else {
        NUVRA_LOG_WARN(kLogTarget, "{} is not a settings object; overwriting it whole", file.string());
    }
    if (auto kept = keep_unusable_copy(file); !kept) return std::unexpected(kept.error());
    return new_object;
}

std::vector<std::string> changed_keys(const Json& before, const Json& after) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : before.items()) {
        const auto found = after.find(key);
        if (found == after.end() || !same_json(value, *found)) keys.push_back(key);
    }
    for (const auto& [key, value] : after.items())
        if (!before.contains(key)) keys.push_back(key);
    return keys;
}

SettingsResult<void> replace_file(const fs::path& part, const fs::path& file, std::string_view text) {
    if (auto failure = write_flushed(part, text)) return std::unexpected(SettingsError::write(part, *failure));
    if (::rename(part.c_str(), file.c_str()) != 0)
        return std::unexpected(SettingsError::rename(part, file, std::strerror(errno)));
    // Make the rename itself durable; the new content is in place either way.
    FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

}  // namespace

SettingsResult<Json> save_settings_merged(const SettingsResult<fs::path>& location, const SettingsSnapshot& settings,
                                          const Json& last_saved) {
    if (!location) return std::unexpected(location.error());
    const fs::path& file = *location;
    auto new_object = settings_to_json_object(settings);
    if (!new_object) return new_object;
    const std::vector<std::string> changes = changed_keys(last_saved, *new_object);
    if (changes.empty()) return new_object;

    auto lock = depth::lock_sidecar_file(file);
    if (!lock) return std::unexpected(SettingsError::write(file, lock.error().text()));
    auto defaults = settings_to_json_object(SettingsSnapshot{});
    if (!defaults) return std::unexpected(defaults.error());
    auto base = merge_base(file, *new_object, *defaults);
    if (!base) return base;

    for (const std::string& key : changes) {
        if (const auto found = new_object->find(key); found != new_object->end()) (*base)[key] = *found;
        else base->erase(key);
    }
    for (auto it = base->begin(); it != base->end();) {
        const auto fallback = defaults->find(it.key());
        if (fallback != defaults->end() && same_json(*it, *fallback)) it = base->erase(it);
        else ++it;
    }
    auto text = render_settings_text(*base);
    if (!text) return std::unexpected(SettingsError::serialize(text.error()));
    if (auto replaced = replace_file(beside(file, ".part"), file, *text); !replaced)
        return std::unexpected(replaced.error());
    return new_object;
}

}  // namespace nuvra::settings::internal
