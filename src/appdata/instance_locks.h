// Instance lock files: each running copy of the program holds an exclusive `flock` on an empty
// file of its own, "<instance id>.lock" in the folder "instances" under `appdata_root`. The kernel
// drops the lock however the process ends, so a lock file whose lock can be taken belongs to a
// dead process and is removed. This is not the single-instance guard. Any thread may call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/lock_file.h"

namespace nuvra::appdata {

// A fresh id unique across processes and time: process id, wall-clock nanoseconds since 1970
// (0 before 1970) and the next value of a process-wide counter, each in lower-case hex without
// leading zeros, joined by "-" ("3f2a-17c4b2e0d1a9f000-0").
std::string make_unique_id();

// This process's instance id. The first call claims the lock (creating "instances" when
// needed) and sweeps away the lock files of dead instances; later calls return the same result.
// Absent when no lock could be claimed (no app-data folder, or a warning was logged).
const std::optional<std::string>& current_instance_id();

// `folder` / "<id>.lock"; absent for an empty id or one with characters other than hex digits and "-".
std::optional<std::filesystem::path> instance_lock_path(const std::filesystem::path& folder,
                                                        std::string_view id);

// True exactly when another open file description holds the lock of `id`'s lock file. A lock
// file whose lock can be taken is deleted (its owner is gone). Never creates a file.
bool instance_lock_held(const std::filesystem::path& folder, std::string_view id);

namespace detail {

// The lock that marks one process's instance id as alive: the id and its locked lock file,
// released when destroyed. (Not the single-instance lock of platform/single_instance.)
class InstanceIdLock {
public:
    InstanceIdLock(std::string id, LockFile file) : id_(std::move(id)), file_(std::move(file)) {}
    const std::string& id() const { return id_; }

private:
    std::string id_;
    LockFile file_;
};

// The claim behind `current_instance_id`, for a given app-data root; absent when `root` is.
std::optional<InstanceIdLock> claim_instance_lock(const std::optional<std::filesystem::path>& root);

}  // namespace detail

}  // namespace nuvra::appdata
