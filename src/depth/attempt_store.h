// The session attempt store, "depth-vram.json" in the app-data folder: before a depth session is
// built this copy of the program records which model, at which size, on which device it tries;
// once the session has run the attempt is cleared. An attempt left by a copy that no longer runs
// marks a build (or first run) that took its process down, and that model and size are refused on
// that device until the user retries. Changes are made under the file's sidecar lock and written
// atomically; several running copies share the file. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "depth/error.h"

namespace nuvra::depth {

// One attempt: the recording copy's instance id (empty for none) and "<model id>@<size>".
struct AttemptEntry {
    std::string instance_id;
    std::string attempt;
};

// Records this copy's attempt of `model_id` at `size` on the device `device_key` ("vendor:device",
// or "cpu"), replacing this copy's earlier attempt there. An empty key records nothing.
void record_session_attempt(std::string_view device_key, std::string_view model_id, std::uint32_t size);

// Removes this copy's attempt for `device_key` and every attempt there of copies that no longer
// run (a user's retry after a refusal, a finished first run, the worker's stop).
void clear_session_attempt(std::string_view device_key);

// UnfinishedAttempt ("<display name> at SxS did not finish its last attempt on this GPU") when a
// copy that no longer runs left an attempt of `model_id` at `size` on `device_key`. Takes no lock.
DepthResult<void> check_session_attempt(std::string_view device_key, std::string_view model_id,
                                        std::string_view display_name, std::uint32_t size);

// True when `instance_id` is this copy's id or another running copy holds that id's lock.
bool instance_is_alive(std::string_view instance_id);

// The "attempts" object of the store at `store` as a map by device key; empty on any failure.
std::map<std::string, nlohmann::json> read_attempts_map(const std::filesystem::path& store);

// The entries of one device's value: a string is one attempt of no instance; an object gives one
// entry per string member in key order; anything else none.
std::vector<AttemptEntry> attempt_entries(const nlohmann::json& value);

namespace detail {
// The operations above on an explicit store file, for this copy's `own_id` (tests).
void record_session_attempt_at(const std::filesystem::path& store, const std::optional<std::string>& own_id,
                               std::string_view device_key, std::string_view model_id, std::uint32_t size);
void clear_session_attempt_at(const std::filesystem::path& store, const std::optional<std::string>& own_id,
                              std::string_view device_key);
bool has_unfinished_attempt_at(const std::filesystem::path& store, const std::optional<std::string>& own_id,
                               std::string_view device_key, std::string_view attempt);
}  // namespace detail

}  // namespace nuvra::depth
