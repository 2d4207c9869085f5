// What an item's location names: a stream with its request headers, a local file (also inside an
// archive), or nothing the player may open.
#include <algorithm>

#include "core/ascii.h"
#include "core/url/nuvra_uri.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "input/archive/archive.h"
#include "input/archive/path_forms.h"
#include "playlist/list_file/reading.h"

namespace nuvra::playlist::list_file {
namespace {

namespace fs = std::filesystem;

std::string without_controls(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next_code_point(text, i);
        if (!utf8::is_control(c)) utf8::append(out, c);
    }
    return out;
}

bool is_allowed_stream(std::string_view text) {
    const std::string_view locator = text.substr(0, text.find('|'));
    const auto scheme = url::split_scheme(locator);
    return scheme && url::is_stream_url_scheme(*scheme) && locator.substr(scheme->size()).starts_with("://");
}

// Only the referrer and the user agent travel with a stream named by a list.
std::optional<std::string> stream_locator(const ListFileEntry& item, std::string_view text) {
    url::StreamRequest request;
    if (text.find('|') != std::string_view::npos) {
        auto parsed = url::parse_app_uri(text);
        if (!parsed) return std::nullopt;
        request.url = std::move(parsed->url);
        for (auto& header : parsed->headers) {
            if (!ascii::iequals(header.name, "Referer") && !ascii::iequals(header.name, "User-Agent")) continue;
            request.headers.push_back({std::move(header.name), without_controls(header.value)});
        }
    } else {
        request.url = std::string(text);
        if (item.referrer) request.headers.push_back({"Referer", without_controls(*item.referrer)});
        if (item.user_agent) request.headers.push_back({"User-Agent", without_controls(*item.user_agent)});
    }
    std::erase_if(request.headers, [](const url::RequestHeader& h) { return h.value.empty(); });
    return url::stream_request_pipe_text(request);
}

std::optional<std::string> file_url_locator(std::string_view rest, PresenceCache& cache) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii::iequals(host, "localhost")) return std::nullopt;
    auto decoded = percent_decode(rest.substr(slash));
    if (!decoded || !utf8::is_valid(*decoded)) return std::nullopt;
    if (cache.path_exists(*decoded)) return decoded;
    return std::nullopt;
}

std::optional<std::string> existing_path(const fs::path& path, PresenceCache& cache) {
    if (cache.path_exists(path)) return path.string();
    const auto split = input::archive::split_container_path(path);
    if (!split) return std::nullopt;
    auto archive = input::archive::open_archive(split->archive);
    if (!archive || !input::archive::archive_find_member(**archive, split->member)) return std::nullopt;
    return path.string();
}

}  // namespace

std::optional<std::string> resolve_list_entry(const ListFileEntry& item, std::string_view text,
                                              const fs::path& list_folder, PresenceCache& cache) {
    if (text.size() >= 6 && ascii::iequals(text.substr(0, 6), "nuvra:")) return std::nullopt;
    if (url::is_stream_locator(text)) {
        if (!is_allowed_stream(text)) return std::nullopt;
        return stream_locator(item, text);
    }
    if (text.starts_with("file:/") || text.starts_with("FILE:/")) {
        // With an authority ("file://host/path", "file:///path") or, as the file-URL standard
        // also allows, without one ("file:/path").
        const std::string_view rest = text.substr(5);
        return file_url_locator(rest.starts_with("//") ? rest.substr(2) : rest, cache);
    }
    if (has_url_scheme(text)) return std::nullopt;
    if (text.empty()) return std::nullopt;
    const fs::path written(text);
    const fs::path joined = written.is_absolute() ? written : list_folder / written;
    if (auto found = existing_path(joined, cache)) return found;
    // Lists written on Windows separate folders with backslashes.
    if (text.find('\\') != std::string_view::npos) {
        std::string slashed(text);
        std::ranges::replace(slashed, '\\', '/');
        const fs::path converted(slashed);
        return existing_path(converted.is_absolute() ? converted : list_folder / converted, cache);
    }
    return std::nullopt;
}

}  // namespace nuvra::playlist::list_file
