// One save: the changed keys merged into the file on disk under the sidecar lock, written through
// a flushed temporary file that then replaces the settings file.
#include "settings/internal/save.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "appdata/appdata.h"
#include "core/fd.h"
#include "core/lock_file.h"
#include "core/replace_file.h"
#include "logging/logging.h"
#include "settings/internal/json_text.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings::internal {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLogTarget = "nuvra::settings";

fs::path beside(const fs::path& file, std::string_view suffix) {
    fs::path sibling = file;
    sibling += std::string(suffix);
    return sibling;
}

// Keeps the bytes of a settings file before a rewrite loses some of them, as "settings.json.bad":
// a file damaged by hand or by another program, or values this version cannot keep, are not lost.
// A hard link keeps them without reading them (the file may be unreadable to us); a copy serves
// where links are refused. The name is removed first, so a link planted there is never followed.
SettingsResult<fs::path> keep_copy(const fs::path& file) {
    const fs::path kept = beside(file, ".bad");
    if (::unlink(kept.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(SettingsError::write(kept, std::strerror(errno)));
    if (::link(file.c_str(), kept.c_str()) != 0) {
        auto bytes = read_regular_file(file, appdata::kMaxAppdataFileBytes);
        if (!bytes) return std::unexpected(SettingsError::write(kept, bytes.error().text()));
        if (auto copied = replace_file(kept, *bytes); !copied)
            return std::unexpected(SettingsError::write(kept, copied.error().error.text()));
    }
    return kept;
}

// The top-level keys of the file whose values the rewrite would not hold as written: unknown keys,
// values refused or changed on reading (wrong kind, out of range, refused entries of a list), and
// older keys whose values moved to present keys.
std::vector<std::string> keys_not_kept(const Json& on_disk, const Json& reread) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : on_disk.items()) {
        const auto kept = reread.find(key);
        if (kept == reread.end() || !same_json(value, *kept)) keys.push_back(key);
    }
    return keys;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

// The object the changes go into: the file as this version reads it, or the new object alone when
// the file cannot be used. Whatever the rewrite will not hold is first kept in a copy.
SettingsResult<Json> merge_base(const fs::path& file, const Json& new_object, const Json& defaults) {
    auto text = appdata::read_appdata_file(file);
    if (!text && text.error().kind == ErrorKind::NotFound) return defaults;
    if (!text) {
        NUVRA_LOG_WARN(kLogTarget, "read {} for merge: {}; overwriting it whole", file.string(), text.error().text());
    } else if (auto value = parse_settings_text(*text); value && value->is_object()) {
        const Json on_disk = *value;
        auto reread = settings_to_json_object(settings_from_json(std::move(*value)));
        if (reread) {
            if (const auto lost = keys_not_kept(on_disk, *reread); !lost.empty()) {
                auto kept = keep_copy(file);
                if (!kept) return std::unexpected(kept.error());
                NUVRA_LOG_WARN(kLogTarget, "{} holds values this version does not keep ({}); kept a copy at {}",
                               file.string(), joined(lost), kept->string());
            }
            return std::move(*reread);
        }
        NUVRA_LOG_WARN(kLogTarget, "{} cannot be merged: {}; overwriting it whole", file.string(), reread.error().text());
    } else {
        NUVRA_LOG_WARN(kLogTarget, "{} is not a settings object; overwriting it whole", file.string());
    }
    auto kept = keep_copy(file);
    if (!kept) return std::unexpected(kept.error());
    NUVRA_LOG_WARN(kLogTarget, "kept a copy of the unusable settings file at {}", kept->string());
    return new_object;
}

std::vector<std::string> changed_keys(const Json& before, const Json& after) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : before.items()) {
        const auto found = after.find(key);
        if (found == after.end() || !same_json(value, *found)) keys.push_back(key);
    }
    for (const auto& [key, value] : after.items())
        if (!before.contains(key)) keys.push_back(key);
    return keys;
}

// Replaces the file through "settings.json.part": the sidecar lock held by the caller keeps every
// other writer away from that name.
SettingsResult<void> replace_settings_file(const fs::path& file, std::string_view text) {
    auto replaced = replace_file(file, text, {.mode = 0600, .temporary = beside(file, ".part")});
    if (replaced) return {};
    const ReplaceError& failure = replaced.error();
    if (failure.step == ReplaceStep::Rename)
        return std::unexpected(SettingsError::rename(failure.temporary, file, failure.error.text()));
    return std::unexpected(SettingsError::write(failure.temporary, failure.error.text()));
}

}  // namespace

SettingsResult<Json> save_settings_merged(const SettingsResult<fs::path>& location, const SettingsSnapshot& settings,
                                          const Json& last_saved) {
    if (!location) return std::unexpected(location.error());
    const fs::path& file = *location;
    auto new_object = settings_to_json_object(settings);
    if (!new_object) return new_object;
    const std::vector<std::string> changes = changed_keys(last_saved, *new_object);
    if (changes.empty()) return new_object;

    auto lock = lock_sidecar_file(file);
    if (!lock) return std::unexpected(SettingsError::write(file, lock.error().text()));
    auto defaults = settings_to_json_object(SettingsSnapshot{});
    if (!defaults) return std::unexpected(defaults.error());
    auto base = merge_base(file, *new_object, *defaults);
    if (!base) return base;

    for (const std::string& key : changes) {
        if (const auto found = new_object->find(key); found != new_object->end()) (*base)[key] = *found;
        else base->erase(key);
    }
    for (auto it = base->begin(); it != base->end();) {
        const auto fallback = defaults->find(it.key());
        if (fallback != defaults->end() && same_json(*it, *fallback)) it = base->erase(it);
        else ++it;
    }
    auto text = render_settings_text(*base);
    if (!text) return std::unexpected(SettingsError::serialize(text.error()));
    if (auto replaced = replace_settings_file(file, *text); !replaced)
        return std::unexpected(replaced.error());
    return new_object;
}

}  // namespace nuvra::settings::internal
