#include "update_check/update_check.h"

#include <curl/curl.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <tuple>

#include <fmt/core.h>

#include "appdata/appdata.h"
#include "core/ascii.h"
#include "core/fd.h"
#include "core/json/json.h"
#include "core/lock_file.h"
#include "core/replace_file.h"
#include "core/thread.h"
#include "logging/logging.h"

namespace nuvra::update_check {
namespace {

constexpr const char* kLogTarget = "nuvra::update_check";
constexpr const char* kCacheName = "update_check.json";
constexpr std::uint64_t kDaySeconds = 86'400;
constexpr std::size_t kBodyLimit = 10u << 20;

std::uint64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A decimal number of 32 bits with at most one leading '+'.
std::optional<std::uint32_t> version_number(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty() || !ascii::is_digits(part)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

std::string json_string(const std::optional<std::string>& text) {
    if (!text) return "null";
    return json::compact_json(json::Json(*text));
}

void write_cache(const std::filesystem::path& path, const UpdateCache& cache) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return;
    auto lock = lock_sidecar_file(path);
    if (!lock) return;
    std::filesystem::path temporary = path;
    temporary.replace_extension("json.tmp");
    (void)replace_file(path, render_update_cache(cache), {.mode = 0600, .temporary = temporary});
}

// GET with libcurl: https only (redirects too), the body cut off beyond the limit.
Result<std::string> https_get(const std::string& url, const std::string& user_agent) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return fail("libcurl could not start");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("libcurl could not start");
    struct Body {
        std::string text;
        bool too_long = false;
    } body;
    auto on_data = +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* out = static_cast<Body*>(user);
        const std::size_t n = size * count;
        if (out->text.size() + n > kBodyLimit) {
            out->too_long = true;
            return 0;  // ends the transfer
        }
        out->text.append(data, n);
        return n;
    };
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(c);
    if (body.too_long) return fail("the version file is larger than 10 MiB");
    if (result != CURLE_OK) return fail(curl_easy_strerror(result));
    return std::move(body.text);
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    ReleaseVersion version;
    if (const std::size_t cut = text.find_first_of("-+"); cut != std::string_view::npos) {
        version.has_suffix = true;
        text = text.substr(0, cut);
    }
    text = ascii::trim(text);
    std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        const auto number = version_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

bool is_newer_release(const ReleaseVersion& offered, const ReleaseVersion& running) {
    const auto a = std::tie(offered.major, offered.minor, offered.patch);
    const auto b = std::tie(running.major, running.minor, running.patch);
    if (a != b) return a > b;
    return running.has_suffix && !offered.has_suffix;
}

void publish_update_notice(const std::optional<std::string>& latest_version, const std::optional<std::string>& download_url,
                           std::string_view running, UpdateNotice& notice) {
    const auto offered = latest_version ? parse_release_version(*latest_version) : std::nullopt;
    const auto current = parse_release_version(running);
    if (!download_url || !offered || !current || !is_newer_release(*offered, *current)) {
        notice.set(std::nullopt);
        return;
    }
    notice.set(AvailableUpdate{*latest_version, *download_url});
}

std::pair<std::optional<std::string>, std::optional<std::string>> pick_platform_release(const VersionPayload& payload) {
    if (!payload.platforms) return {payload.version, payload.url};
    const auto entry = payload.platforms->find(std::string(kPlatformName));
    if (entry == payload.platforms->end()) return {std::nullopt, std::nullopt};
    return {entry->second.version, entry->second.url};
}

UpdateCache read_update_cache(std::string_view text) {
    auto parsed = json::parse_text(text, {.refuse_repeated_top_keys = true});
    if (!parsed || !parsed->is_object()) return {};
    UpdateCache cache;
    for (const auto& [key, value] : parsed->items()) {
        if (key == "last_check_ts") {
            if (!value.is_number_unsigned()) return {};
            cache.last_check_ts = value.get<std::uint64_t>();
        } else if (key == "latest_version" || key == "download_url") {
            if (!value.is_null() && !value.is_string()) return {};
            auto& field = key == "latest_version" ? cache.latest_version : cache.download_url;
            if (value.is_string()) field = value.get<std::string>();
        }
    }
    return cache;
}

std::string render_update_cache(const UpdateCache& cache) {
    return fmt::format("{{\n  \"last_check_ts\": {},\n  \"latest_version\": {},\n  \"download_url\": {}\n}}",
                       cache.last_check_ts, json_string(cache.latest_version), json_string(cache.download_url));
}

bool check_due(std::uint64_t last_check_ts, std::uint64_t now) { return now < last_check_ts || now - last_check_ts >= kDaySeconds; }

UpdateCache cache_after_answer(const UpdateCache& cached, const VersionPayload& payload, std::string_view running,
                               std::string_view notes_url) {
    UpdateCache next = cached;
    const auto [version, url] = pick_platform_release(payload);
    if (payload.platforms && !payload.platforms->contains(std::string(kPlatformName))) {
        next.latest_version = next.download_url = std::nullopt;
        return next;
    }
    if (!version || version->empty()) return next;
    const std::string address = url && url->size() >= 8 && url->starts_with("https://") ? *url : std::string(notes_url);
    const auto offered = parse_release_version(*version);
    const auto current = parse_release_version(running);
    if (offered && current && is_newer_release(*offered, *current)) {
        next.latest_version = *version;
        next.download_url = address;
    } else {
        next.latest_version = next.download_url = std::nullopt;
    }
    return next;
}

void run_update_check(const UpdateCheckSetup& setup, UpdateNotice& notice) {
    const std::optional<std::filesystem::path> path =
        setup.cache_folder ? std::optional(*setup.cache_folder / kCacheName) : std::nullopt;
    UpdateCache cached;
    if (path) {
        if (auto text = read_file(*path)) cached = read_update_cache(*text);
    }
    publish_update_notice(cached.latest_version, cached.download_url, setup.running_version, notice);
    if (!check_due(cached.last_check_ts, now_seconds())) return;
    std::this_thread::sleep_for(setup.pause);
    UpdateCache next = cached;
    // No failure is logged or shown: a failed question keeps what the cache said and waits a day.
    if (auto body = setup.fetch(setup.server + "/version.json", fmt::format("Nuvra/{} (Linux)", setup.running_version))) {
        if (auto payload = read_version_payload(*body))
            next = cache_after_answer(cached, *payload, setup.running_version, setup.server + "/release-notes/");
    }
    publish_update_notice(next.latest_version, next.download_url, setup.running_version, notice);
    next.last_check_ts = now_seconds();
    if (path) write_cache(*path, next);
}

UpdateCheckSetup default_update_check_setup(std::string running_version) {
    UpdateCheckSetup setup;
    setup.running_version = std::move(running_version);
    std::string_view server = NUVRA_RELEASE_SERVER;
    while (server.ends_with('/')) server.remove_suffix(1);
    setup.server = server;
    setup.cache_folder = appdata::appdata_root();
    setup.fetch = https_get;
    return setup;
}

Result<void> start_update_check(std::string running_version, std::shared_ptr<UpdateNotice> notice) {
    UpdateCheckSetup setup = default_update_check_setup(std::move(running_version));
    if (setup.server.empty()) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) NUVRA_LOG_INFO(kLogTarget, "update check: off, this build names no release server");
        return {};
    }
    auto thread = NamedThread::start("", [setup = std::move(setup), notice = std::move(notice)] { run_update_check(setup, *notice); },
                                     {.stack_bytes = kDefaultStackBytes});
    if (!thread) return fail(fmt::format("update check thread could not start: {}", thread.error().text()));
    thread->detach();
    return {};
}

}  // namespace nuvra::update_check
