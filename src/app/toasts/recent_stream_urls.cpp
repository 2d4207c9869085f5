#include <algorithm>
#include <cstdint>

#include "app/toasts/recent_stream_urls.h"

namespace nuvra::app::toasts {
namespace {

bool is_unicode_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point starting at `pos`; `length` 0 for a byte that does not start one.
std::uint32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > text.size()) {
        length = 0;
        return 0;
    }
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(pos + i) & 0x3F);
    return c;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_unicode_space(decode_at(text, 0, length)) && length > 0) text.remove_prefix(length);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;  // back up to the lead byte of the last code point
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_unicode_space(decode_at(text, start, length)) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(a) == lower(b);
           });
}

// Jellyfin and DLNA links name an item of a media server, not an address worth offering again.
bool is_media_server_link(std::string_view text) {
    return starts_with_ascii_nocase(text, "jellyfin://") || starts_with_ascii_nocase(text, "dlna://");
}

}  // namespace

RecentStreamUrls::RecentStreamUrls(std::vector<std::string> initial) : urls_(std::move(initial)) {
    if (urls_.size() > kMaxEntries) urls_.resize(kMaxEntries);
}

void RecentStreamUrls::remember(std::string_view text) {
    const std::string_view url = trim_unicode_space(text);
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
