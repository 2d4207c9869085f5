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

Result<std::optional<FirstInstance>> FirstInstance::claim(const fs::path& folder, std::string_view name,
                                                          HandoverListener::Handler handler) {
    auto gate = internal::hold_gate(folder, name);
    if (!gate) return std::unexpected(gate.error());
    auto lock = internal::open_lock_file(internal::lock_path(folder, name));
    if (!lock) return std::unexpected(lock.error());
    const auto alone = lock->try_lock(LockMode::Exclusive);
    if (!alone) return fail_with_context("locking the instance lock", alone.error());
    if (!*alone) return std::optional<FirstInstance>();
    // Still under the gate: a start that finds the lock taken finds the listener too.
    auto listener = HandoverListener::start_holding_gate(folder, name, std::move(handler));
    if (!listener) return std::unexpected(listener.error());
    return std::optional<FirstInstance>(FirstInstance(std::move(*lock), std::move(*listener)));
}

FirstInstance& FirstInstance::operator=(FirstInstance&& other) noexcept {
    if (this != &other) {
        stop();
        lock_ = std::move(other.lock_);
        listener_ = std::move(other.listener_);
    }
    return *this;
}

void FirstInstance::stop() {
    listener_.reset();  // a start that comes now finds no listener and waits for the lock
    lock_.reset();      // ... which is free from here on
}

}  // namespace nuvra::platform::single_instance
