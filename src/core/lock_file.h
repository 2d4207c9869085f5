// Lock files held with flock: the lock belongs to the open file, so two opens in one process
// exclude each other just as two processes do, and the system drops it however the process ends.
// A LockFile has one owner thread at a time; any thread may make one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "core/fd.h"
#include "core/result.h"

namespace nuvra {

enum class LockMode : std::uint8_t { Shared, Exclusive };

struct LockFileOptions {
    bool create = true;            // create the file (owner-only, 0600) when it is missing
    bool must_be_new = false;      // fail when the file exists (O_EXCL)
    // Lock files sit beside the user's data: a link planted at the name would make the program
    // create or lock a file elsewhere. false (the default): a link at the name is an error.
    bool follow_links = false;
};

// An open lock file. Its lock, when taken, lasts until `unlock` or destruction. Move-only.
class LockFile {
public:
    // Opens `file` for locking (never truncates it). Errors carry the system's description.
    static Result<LockFile> open(const std::filesystem::path& file, const LockFileOptions& options = {});

    // Waits until the lock is this file's.
    Result<void> lock(LockMode mode);
    // Never waits: false when another open file holds a lock that excludes this one.
    Result<bool> try_lock(LockMode mode);
    // Tries every 10 ms until `deadline`: false when it is still held elsewhere then.
    Result<bool> lock_until(LockMode mode, std::chrono::steady_clock::time_point deadline);
    void unlock();

    // True while the file's name still leads to this open file (a sweeping process may have
    // deleted it, or put another file in its place).
    bool is_still_at(const std::filesystem::path& file) const;

    int fd() const { return fd_.get(); }

private:
    explicit LockFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// How long `lock_sidecar_file` waits for another holder by default.
inline constexpr std::chrono::milliseconds kSidecarLockPatience{10'000};

// The lock of a shared state file: its companion "<file>.lock" (created when missing, never
// deleted, never through a link), held exclusively for every read-modify-write cycle of the file.
// Waits at most `patience` for another holder: a process that hangs while holding it must not
// hang every other user of the file. Errors name the lock file: "cannot open <lock>: <reason>",
// "cannot lock <lock>: <reason>", and TimedOut "cannot lock <lock>: another process held it for
// longer than <n> ms".
Result<LockFile> lock_sidecar_file(const std::filesystem::path& file,
                                   std::chrono::milliseconds patience = kSidecarLockPatience);

}  // namespace nuvra
