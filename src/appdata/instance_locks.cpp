#include "appdata/instance_locks.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "appdata/appdata.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::appdata {
namespace fs = std::filesystem;

namespace {
constexpr const char* kLogTarget = "nuvra::appdata";
constexpr int kClaimAttempts = 3;

// Shared by every id this process forms (instance ids and the UI's unique ids).
std::atomic<std::uint64_t> g_unique_id_counter{0};

std::string hex(unsigned __int128 value) {
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), "0123456789abcdef"[static_cast<unsigned>(value & 0xF)]);
        value >>= 4;
    }
    return digits;
}

unsigned __int128 nanoseconds_since_1970() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return static_cast<unsigned __int128>(now.tv_sec) * 1'000'000'000u + static_cast<unsigned>(now.tv_nsec);
}

bool is_id_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

enum class LockOutcome { Locked, HeldElsewhere, Failed };

// Exclusive, never waits, covers the whole file (flock always does).
LockOutcome try_lock(int fd) {
    int result;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return LockOutcome::Locked;
    return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
}

// The claim stands only while the path still names the file we locked: a sweeping process may
// have locked and deleted the new file between its creation and our lock.
bool still_in_place(int fd, const fs::path& path) {
    struct stat by_path{}, by_fd{};
    return ::stat(path.c_str(), &by_path) == 0 && ::fstat(fd, &by_fd) == 0 &&
           by_path.st_dev == by_fd.st_dev && by_path.st_ino == by_fd.st_ino;
}

void sweep_dead_instances(const fs::path& folder, const std::string& own_id) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!utf8::is_valid(name) || !name.ends_with(".lock")) continue;
        const std::string id = name.substr(0, name.size() - 5);
        if (id != own_id) instance_lock_held(folder, id);
    }
}

struct AttemptResult {
    std::optional<detail::InstanceLock> lock;
    bool retry = false;  // a race with another process's sweep: try again with a new id
};

AttemptResult attempt_claim(const fs::path& folder) {
    const std::string id = make_unique_id();
    const auto path = instance_lock_path(folder, id);
    if (!path) return {};
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"path", path->string()}, {"error", std::strerror(errno)}}),
                         "could not claim this process's instance lock");
        return {};
    }
    switch (try_lock(fd)) {
        case LockOutcome::HeldElsewhere:  // a sweep holds it for a moment and will delete it
            ::close(fd);
            return {.retry = true};
        case LockOutcome::Failed:
            NUVRA_LOG_WARN_F(kLogTarget, ({{"path", path->string()}, {"error", std::strerror(errno)}}),
                             "could not lock this process's instance file");
            ::close(fd);
            return {};
        case LockOutcome::Locked:
            break;
    }
    if (!still_in_place(fd, *path)) {
        ::close(fd);
        return {.retry = true};
    }
    return {.lock = detail::InstanceLock(id, fd)};
}

}  // namespace

std::string make_unique_id() {
    const std::uint64_t count = g_unique_id_counter.fetch_add(1, std::memory_order_relaxed);
    return hex(static_cast<std::uint32_t>(::getpid())) + "-" + hex(nanoseconds_since_1970()) + "-" + hex(count);
}

std::optional<fs::path> instance_lock_path(const fs::path& folder, std::string_view id) {
    if (id.empty()) return std::nullopt;
    for (char c : id)
        if (!is_id_char(c)) return std::nullopt;
    return folder / (std::string(id) + ".lock");
}

bool instance_lock_held(const fs::path& folder, std::string_view id) {
    const auto path = instance_lock_path(folder, id);
    if (!path) return false;
    const int fd = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const LockOutcome outcome = try_lock(fd);
    // Delete while still holding the lock: deleting after the close would let a process that is
    // just claiming this brand-new file lock it in between and keep a lock on a deleted file.
    if (outcome == LockOutcome::Locked) ::unlink(path->c_str());
    ::close(fd);
    return outcome == LockOutcome::HeldElsewhere;
}

namespace detail {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<InstanceLock> claim_instance_lock(const std::optional<fs::path>& root) {
    if (!root) return std::nullopt;
    const fs::path folder = *root / "instances";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"path", folder.string()}, {"error", ec.message()}}),
                         "could not create the instance lock directory");
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        AttemptResult result = attempt_claim(folder);
        if (result.lock) {
            sweep_dead_instances(folder, result.lock->id());
            return std::move(result.lock);
        }
        if (!result.retry) return std::nullopt;
    }
    NUVRA_LOG_WARN_F(kLogTarget, ({{"dir", folder.string()}}), "could not claim an instance lock that stays in place");
    return std::nullopt;
}

}  // namespace detail

const std::optional<std::string>& current_instance_id() {
    static const std::optional<std::string> id = []() -> std::optional<std::string> {
        // Deliberately never freed: the lock must outlive every thread, up to the process's end.
        auto* lock = new std::optional<detail::InstanceLock>(detail::claim_instance_lock(appdata_root()));
        if (!*lock) return std::nullopt;
        return (*lock)->id();
    }();
    return id;
}

}  // namespace nuvra::appdata
