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

namespace {

// Creates `folder` owner-only when missing, then checks that it is a real folder of this user
// that nobody else can enter: the lock and the socket must not be reachable by other users.
Result<fs::path> ensure_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_error(errno, fmt::format("creating {}", folder.string())));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(system_error(errno, fmt::format("checking {}", folder.string())));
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

Result<SingleInstanceLock> SingleInstanceLock::acquire(const fs::path& folder, std::string_view name) {
    auto gate = internal::hold_gate(folder, name);
    if (!gate) return std::unexpected(gate.error());
    auto lock = internal::open_lock_file(internal::lock_path(folder, name));
    if (!lock) return std::unexpected(lock.error());
    // Every holder keeps a shared lock; an exclusive lock succeeds only when nobody holds one.
    // Under the gate nobody else is between these two steps, so the answer stays true.
    const auto alone = lock->try_lock(LockMode::Exclusive);
    if (!alone) return fail_with_context("locking the instance lock", alone.error());
    const auto held = lock->try_lock(LockMode::Shared);
    if (!held) return fail_with_context("holding the instance lock", held.error());
    if (!*held) return std::unexpected(system_error(EWOULDBLOCK, "holding the instance lock"));
    return SingleInstanceLock(std::move(*lock), !*alone);
}

}  // namespace nuvra::platform::single_instance
