#include "depth/sidecar_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/core.h>

namespace nuvra::depth {
namespace {

std::unexpected<Error> lock_error(std::string_view what, const std::filesystem::path& lock_file, int err) {
    const ErrorKind kind = err == ENOENT || err == ENOTDIR ? ErrorKind::NotFound
                           : err == EACCES || err == EPERM ? ErrorKind::PermissionDenied
                                                           : ErrorKind::Io;
    return fail(kind, fmt::format("{} {}: {}", what, lock_file.string(), std::strerror(err)));
}

}  // namespace

SidecarLock& SidecarLock::operator=(SidecarLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

SidecarLock::~SidecarLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<SidecarLock> lock_sidecar_file(const std::filesystem::path& file) {
    std::filesystem::path lock_file = file;
    lock_file += ".lock";
    const int fd = ::open(lock_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return lock_error("cannot open", lock_file, errno);
    // flock locks belong to the open file description, so two handles of one process exclude
    // each other just as two processes do.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return lock_error("cannot lock", lock_file, err);
    }
    return SidecarLock(fd);
}

}  // namespace nuvra::depth
