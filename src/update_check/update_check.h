// The update check: at most once a day, on a thread of its own, the release server's version file
// is asked whether a newer version exists; the answer (and the time of asking) is kept in
// "update_check.json" in the app-data folder, so a known newer version shows from the next start
// on without the network. Nothing is ever downloaded or run: the notice only carries the version
// and a download address for the UI to show. The server is named by the build
// (-DNUVRA_RELEASE_SERVER=https://...); without one the check is off. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "core/shared_slot.h"

namespace nuvra::update_check {

// --- Versions ---

struct ReleaseVersion {
    std::uint32_t major = 0, minor = 0, patch = 0;
    bool has_suffix = false;  // the text had a "-" or "+" part
    bool operator==(const ReleaseVersion&) const = default;
};
// "4.2.0" and "4.3.0-beta.1"; nothing for "4.3", "v4.3.0" or numbers beyond 32 bits.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);
// A greater (major, minor, patch), or the same numbers where only `running` has a suffix.
bool is_newer_release(const ReleaseVersion& offered, const ReleaseVersion& running);

// --- The notice the render loop reads ---

struct AvailableUpdate {
    std::string version;
    std::string download_url;
    bool operator==(const AvailableUpdate&) const = default;
};

// Shared by the check's thread (which sets it) and the render loop (which copies it once a frame).
using UpdateNotice = LockedOptional<AvailableUpdate>;

// Sets the notice when both cached values exist, both versions parse and the cached one is newer
// than `running`; clears it otherwise.
void publish_update_notice(const std::optional<std::string>& latest_version, const std::optional<std::string>& download_url,
                           std::string_view running, UpdateNotice& notice);

// --- The server's version file ---

struct PlatformRelease {
    std::optional<std::string> version;
    std::optional<std::string> url;
    bool operator==(const PlatformRelease&) const = default;
};
using PlatformReleases = std::unordered_map<std::string, PlatformRelease>;

struct VersionPayload {
    std::optional<std::string> version;
    std::optional<std::string> url;
    std::optional<PlatformReleases> platforms;  // absent when missing or null
};
// The version file's text; the error names why it cannot be used.
Result<VersionPayload> read_version_payload(std::string_view text);

// The entry of this platform when `platforms` is present (none, none without one), else the
// top-level version and address.
inline constexpr std::string_view kPlatformName = "linux";
std::pair<std::optional<std::string>, std::optional<std::string>> pick_platform_release(const VersionPayload& payload);

// --- The cache file ---

struct UpdateCache {
    std::uint64_t last_check_ts = 0;  // seconds since 1970 of the last attempt
    std::optional<std::string> latest_version;
    std::optional<std::string> download_url;
    bool operator==(const UpdateCache&) const = default;
};
// A text that is not a valid cache (a repeated or mistyped key, a byte-order mark, trailing
// bytes) reads as the empty cache.
UpdateCache read_update_cache(std::string_view text);
std::string render_update_cache(const UpdateCache& cache);

// Whether the server is due: the last attempt is in the future or at least a day old.
bool check_due(std::uint64_t last_check_ts, std::uint64_t now);

// The cached values after an answer (the cache's when the answer names no version). `notes_url`
// stands in for an address that is not https://.
UpdateCache cache_after_answer(const UpdateCache& cached, const VersionPayload& payload, std::string_view running,
                               std::string_view notes_url);

// --- The check ---

// What the check needs from outside; tests give their own.
struct UpdateCheckSetup {
    std::string running_version;
    std::string server;  // "https://host[:port]" without a path; empty: the check is off
    std::optional<std::filesystem::path> cache_folder;  // none: nothing is read or written
    std::chrono::seconds pause{3};  // before asking the server
    // GET of an address with the User-Agent; the body (at most 10 MiB) or why not.
    std::function<Result<std::string>(const std::string& url, const std::string& user_agent)> fetch;
};

// The whole check on the calling thread: the cached notice at once, then, when due, the server's
// answer and the renewed cache.
void run_update_check(const UpdateCheckSetup& setup, UpdateNotice& notice);

// The build's server ("" when none), the app-data folder and HTTPS through libcurl.
UpdateCheckSetup default_update_check_setup(std::string running_version);

// Starts the check on an unnamed thread that nobody joins; logs once and does nothing when the
// build names no server. A thread that cannot start is an error for the caller.
Result<void> start_update_check(std::string running_version, std::shared_ptr<UpdateNotice> notice);

}  // namespace nuvra::update_check
