#include "core/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>

namespace nuvra {
namespace {

int operation_of(LockMode mode) { return mode == LockMode::Shared ? LOCK_SH : LOCK_EX; }

}  // namespace

Result<LockFile> LockFile::open(const std::filesystem::path& file, const LockFileOptions& options) {
    int flags = O_RDWR;
    if (options.create) flags |= O_CREAT;
    if (options.must_be_new) flags |= O_CREAT | O_EXCL;
    if (!options.follow_links) flags |= O_NOFOLLOW;
    auto fd = open_fd(file, flags, 0600);
    if (!fd) return std::unexpected(fd.error());
    return LockFile(std::move(*fd));
}

Result<void> LockFile::lock(LockMode mode) {
    while (::flock(fd_.get(), operation_of(mode)) != 0) {
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
    return {};
}

Result<bool> LockFile::try_lock(LockMode mode) {
    while (::flock(fd_.get(), operation_of(mode) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
    return true;
}

Result<bool> LockFile::lock_until(LockMode mode, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto locked = try_lock(mode);
        if (!locked || *locked) return locked;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void LockFile::unlock() { ::flock(fd_.get(), LOCK_UN); }

bool LockFile::is_still_at(const std::filesystem::path& file) const {
    struct stat by_path {}, by_fd {};
    return ::stat(file.c_str(), &by_path) == 0 && ::fstat(fd_.get(), &by_fd) == 0 && by_path.st_dev == by_fd.st_dev &&
           by_path.st_ino == by_fd.st_ino;
}

Result<LockFile> lock_sidecar_file(const std::filesystem::path& file, std::chrono::milliseconds patience) {
    std::filesystem::path lock_path = file;
    lock_path += ".lock";
    auto lock = LockFile::open(lock_path);
    if (!lock) return fail_with_context("cannot open " + lock_path.string(), lock.error());
    const auto held = lock->lock_until(LockMode::Exclusive, std::chrono::steady_clock::now() + patience);
    if (!held) return fail_with_context("cannot lock " + lock_path.string(), held.error());
    if (!*held)
        return fail(ErrorKind::TimedOut, "cannot lock " + lock_path.string() + ": another process held it for longer than " +
                                             std::to_string(patience.count()) + " ms");
    return lock;
}

}  // namespace nuvra
