#include "appdata/instance_locks.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <system_error>

#include "appdata/appdata.h"
#include "core/ascii.h"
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
    return ascii::hex_digit(c) >= 0 || c == '-';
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
    std::optional<detail::InstanceIdLock> lock;
    bool retry = false;  // a race with another process's sweep: try again with a new id
};

AttemptResult attempt_claim(const fs::path& folder) {
    const std::string id = make_unique_id();
    const auto path = instance_lock_path(folder, id);
    if (!path) return {};
    auto file = LockFile::open(*path, {.must_be_new = true});
    if (!file) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"path", path->string()}, {"error", file.error().text()}}),
                         "could not claim this process's instance lock");
        return {};
    }
    const auto locked = file->try_lock(LockMode::Exclusive);
    if (!locked) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"path", path->string()}, {"error", locked.error().text()}}),
                         "could not lock this process's instance file");
        return {};
    }
    // Held elsewhere: a sweep holds it for a moment and will delete it. The claim stands only
    // while the path still names the file we locked: a sweeping process may have locked and
    // deleted the new file between its creation and our lock.
    if (!*locked || !file->is_still_at(*path)) return {.retry = true};
    return {.lock = detail::InstanceIdLock(id, std::move(*file))};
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
    auto file = LockFile::open(*path, {.create = false});
    if (!file) return false;
    const auto locked = file->try_lock(LockMode::Exclusive);
    // Delete while still holding the lock: deleting after the close would let a process that is
    // just claiming this brand-new file lock it in between and keep a lock on a deleted file.
    if (locked && *locked) ::unlink(path->c_str());
    return locked && !*locked;
}

namespace detail {

std::optional<InstanceIdLock> claim_instance_lock(const std::optional<fs::path>& root) {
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
    // Never destroyed: the lock must outlive every thread, up to the process's end. The pointer
    // stays in a static, so the lock is still owned (and no leak) when the process ends.
    static const auto* const lock =
        new std::optional<detail::InstanceIdLock>(detail::claim_instance_lock(appdata_root()));
    static const std::optional<std::string> id =
        *lock ? std::optional<std::string>((*lock)->id()) : std::nullopt;
    return id;
}

}  // namespace nuvra::appdata
