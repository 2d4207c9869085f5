#include "depth/attempt_store.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "appdata/appdata.h"
#include "appdata/instance_locks.h"
#include "core/lock_file.h"
#include "core/replace_file.h"
#include "logging/logging.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kLog = "nuvra::depth::vram_store";

std::optional<fs::path> store_path() {
    const auto& root = appdata::appdata_root();
    if (!root) return std::nullopt;
    return *root / "depth-vram.json";
}

bool is_alive(const std::optional<std::string>& own_id, std::string_view id) {
    if (own_id && *own_id == id) return true;
    const auto& root = appdata::appdata_root();
    return root && appdata::instance_lock_held(*root / "instances", id);
}

std::map<std::string, std::string> entry_map(const Json* value) {
    std::map<std::string, std::string> entry;
    if (value)
        for (auto& [instance, attempt] : attempt_entries(*value)) entry[instance] = attempt;
    return entry;
}

void write_store(const fs::path& store, std::map<std::string, Json> attempts) {
    Json document = Json::object();
    if (!attempts.empty()) document["attempts"] = Json(std::move(attempts));
    const auto written = replace_file(store, document.dump(2), {.mode = 0600, .temporary = store.string() + ".part"});
    if (!written)
        NUVRA_LOG_WARN_F(kLog, ({{"path", store.string()}, {"error", written.error().error.text()}}),
                         "could not record the depth session attempt");
}

std::optional<LockFile> lock_store(const fs::path& store) {
    auto held = lock_sidecar_file(store);
    if (held) return std::move(*held);
    NUVRA_LOG_WARN_F(kLog, ({{"path", store.string()}, {"error", held.error().text()}}),
                     "could not lock the depth session attempt store");
    return std::nullopt;
}

}  // namespace

std::map<std::string, Json> read_attempts_map(const fs::path& store) {
    const auto text = read_file(store);
    if (!text) return {};
    const Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    const auto attempts = document.find("attempts");
    if (attempts == document.end() || !attempts->is_object()) return {};
    return attempts->get<std::map<std::string, Json>>();
}

std::vector<AttemptEntry> attempt_entries(const Json& value) {
    if (value.is_string()) return {AttemptEntry{"", value.get<std::string>()}};
    std::vector<AttemptEntry> entries;
    if (value.is_object())
        for (const auto& [instance, attempt] : value.items())
            if (attempt.is_string()) entries.push_back({instance, attempt.get<std::string>()});
    return entries;
}

bool instance_is_alive(std::string_view instance_id) {
    return is_alive(appdata::current_instance_id(), instance_id);
}

void record_session_attempt(std::string_view device_key, std::string_view model_id, std::uint32_t size) {
    if (const auto store = store_path())
        detail::record_session_attempt_at(*store, appdata::current_instance_id(), device_key, model_id, size);
}

void clear_session_attempt(std::string_view device_key) {
    if (const auto store = store_path())
        detail::clear_session_attempt_at(*store, appdata::current_instance_id(), device_key);
}

DepthResult<void> check_session_attempt(std::string_view device_key, std::string_view model_id,
                                        std::string_view display_name, std::uint32_t size) {
    const auto store = store_path();
    if (store && detail::has_unfinished_attempt_at(*store, appdata::current_instance_id(), device_key,
                                                   fmt::format("{}@{}", model_id, size)))
        return std::unexpected(DepthError::unfinished_attempt(display_name, size));
    return {};
}

namespace detail {

void record_session_attempt_at(const fs::path& store, const std::optional<std::string>& own_id,
                               std::string_view device_key, std::string_view model_id, std::uint32_t size) {
    if (device_key.empty()) return;
    const auto held = lock_store(store);
    if (!held) return;
    auto attempts = read_attempts_map(store);
    const std::string key(device_key);
    const auto found = attempts.find(key);
    auto entry = entry_map(found == attempts.end() ? nullptr : &found->second);
    entry[own_id.value_or("")] = fmt::format("{}@{}", model_id, size);
    attempts[key] = Json(entry);
    write_store(store, std::move(attempts));
}

void clear_session_attempt_at(const fs::path& store, const std::optional<std::string>& own_id,
                              std::string_view device_key) {
    if (device_key.empty()) return;
    const std::string key(device_key);
    const auto removable = [&](const std::string& instance) {
        return (own_id && instance == *own_id) || !is_alive(own_id, instance);
    };
    {
        // A first look without the lock: nothing to do while every attempt there belongs to a
        // copy that still runs, the usual case with several copies.
        const auto attempts = read_attempts_map(store);
        const auto found = attempts.find(key);
        if (found == attempts.end()) return;
        bool any = false;
        for (const auto& entry : attempt_entries(found->second))
            if (removable(entry.instance_id)) {
                any = true;
                break;
            }
        if (!any) return;
    }
    const auto held = lock_store(store);
    if (!held) return;
    auto attempts = read_attempts_map(store);
    const auto found = attempts.find(key);
    auto entry = entry_map(found == attempts.end() ? nullptr : &found->second);
    attempts.erase(key);
    std::erase_if(entry, [&](const auto& pair) { return removable(pair.first); });
    if (!entry.empty()) attempts[key] = Json(entry);
    write_store(store, std::move(attempts));
}

bool has_unfinished_attempt_at(const fs::path& store, const std::optional<std::string>& own_id,
                               std::string_view device_key, std::string_view attempt) {
    if (device_key.empty()) return false;
    const auto attempts = read_attempts_map(store);
    const auto found = attempts.find(std::string(device_key));
    if (found == attempts.end()) return false;
    for (const auto& entry : attempt_entries(found->second))
        if (entry.attempt == attempt && !is_alive(own_id, entry.instance_id)) return true;
    return false;
}

}  // namespace detail

}  // namespace nuvra::depth
