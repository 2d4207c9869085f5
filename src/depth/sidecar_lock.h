// Cross-process locking of a file through a companion "<file>.lock": every read-modify-write
// cycle of a shared state file (settings, looks, model records) runs while holding it.
// Any thread may call; a held lock belongs to one thread at a time.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace nuvra::depth {

// An exclusive lock on a sidecar lock file, held for as long as this object lives. The operating
// system also releases it when the process ends, however it ends.
class SidecarLock {
public:
    explicit SidecarLock(int fd) : fd_(fd) {}
    SidecarLock(SidecarLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    SidecarLock& operator=(SidecarLock&& other) noexcept;
    SidecarLock(const SidecarLock&) = delete;
    SidecarLock& operator=(const SidecarLock&) = delete;
    ~SidecarLock();

private:
    int fd_ = -1;
};

// Opens (creating when missing, owner-only, never truncating) the file named `file` with ".lock"
// appended and waits, without a time-out, until this caller holds its exclusive lock. The lock
// excludes other processes and other open handles of this process alike. The lock file is never
// deleted. Errors (kind Io, NotFound or PermissionDenied) name the lock file and the system error.
Result<SidecarLock> lock_sidecar_file(const std::filesystem::path& file);

}  // namespace nuvra::depth
