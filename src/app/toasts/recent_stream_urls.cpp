#include <algorithm>
#include <cstdint>

#include "app/toasts/recent_stream_urls.h"
#include "core/ascii.h"
#include "core/utf8.h"

namespace nuvra::app::toasts {
namespace {

// Jellyfin and DLNA links name an item of a media server, not an address worth offering again.
bool is_media_server_link(std::string_view text) {
    return ascii::starts_with_nocase(text, "jellyfin://") || ascii::starts_with_nocase(text, "dlna://");
}

}  // namespace

RecentStreamUrls::RecentStreamUrls(std::vector<std::string> initial) : urls_(std::move(initial)) {
    if (urls_.size() > kMaxEntries) urls_.resize(kMaxEntries);
}

void RecentStreamUrls::remember(std::string_view text) {
    const std::string_view url = utf8::trim(text);
    if (url.empty() || is_media_server_link(url)) return;
    std::lock_guard lock(mutex_);
    std::erase(urls_, url);
    urls_.insert(urls_.begin(), std::string(url));
    if (urls_.size() > kMaxEntries) urls_.resize(kMaxEntries);
}

std::vector<std::string> RecentStreamUrls::list() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

}  // namespace nuvra::app::toasts
