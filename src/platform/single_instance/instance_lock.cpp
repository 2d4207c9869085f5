#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "platform/single_instance/internal/wire.h"
#include "platform/single_instance/single_instance.h"

namespace nuvra::platform::single_instance {
namespace fs = std::filesystem;
using internal::errno_error;

namespace {

// Creates `folder` owner-only when missing, then checks that it is a real folder of this user
// that nobody else can enter: the lock and the socket must not be reachable by other users.
Result<fs::path> ensure_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_error(fmt::format("creating {}", folder.string()), errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(errno_error(fmt::format("checking {}", folder.string()), errno));
    if (!S_ISDIR(info.st_mode)) return fail(ErrorKind::PermissionDenied, fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != ::geteuid())
        return fail(ErrorKind::PermissionDenied, fmt::format("{} belongs to another user", folder.string()));
    if ((info.st_mode & 0077) != 0)
        return fail(ErrorKind::PermissionDenied, fmt::format("{} is open to other users", folder.string()));
    return folder;
}

}  // namespace

Result<fs::path> private_runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime && runtime[0] == '/' && fs::is_directory(runtime, ec))
        return ensure_private_folder(fs::path(runtime) / "nuvra");
    return ensure_private_folder(fs::path(fmt::format("/tmp/nuvra-{}", ::geteuid())));
}

Result<InstanceLock> InstanceLock::acquire(const fs::path& folder, std::string_view name) {
    auto gate = internal::hold_gate(folder, name);
    if (!gate) return std::unexpected(gate.error());
    auto lock = internal::open_lock_file(internal::lock_path(folder, name));
    if (!lock) return std::unexpected(lock.error());
    // Every holder keeps a shared lock; an exclusive lock succeeds only when nobody holds one.
    // Under the gate nobody else is between these two steps, so the answer stays true.
    bool already_existed = false;
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return std::unexpected(errno_error("locking the instance lock", errno));
        already_existed = true;
    }
    if (::flock(lock->get(), LOCK_SH | LOCK_NB) != 0)
        return std::unexpected(errno_error("holding the instance lock", errno));
    return InstanceLock(lock->release(), already_existed);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), already_existed_(other.already_existed_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        already_existed_ = other.already_existed_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace nuvra::platform::single_instance
