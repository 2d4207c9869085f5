#include "core/url/url.h"

#include <array>

#include "core/ascii.h"

#include "core/url/internal/scheme_chars.h"

namespace nuvra::url {

using internal::is_ascii_letter;
using internal::is_scheme_char;

bool is_stream_url_scheme(std::string_view scheme) {
    static constexpr std::array<std::string_view, 11> schemes{
        "http", "https", "rtmp", "rtmps", "rtsp", "rtsps", "mmsh", "rist", "udp", "tcp", "srt"};
    for (std::string_view s : schemes) {
        if (s.size() != scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i) {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == s[i];
        }
        if (same) return true;
    }
    return false;
}

std::optional<std::string_view> split_scheme(std::string_view locator) {
    const std::size_t colon = locator.find(':');
    if (colon == std::string_view::npos || colon < 2 || !is_ascii_letter(locator[0])) return std::nullopt;
    const std::string_view scheme = locator.substr(0, colon);
    for (char c : scheme)
        if (!is_scheme_char(c)) return std::nullopt;
    return scheme;
}

bool has_app_link_scheme(std::string_view text) {
    constexpr std::string_view scheme = "nuvra:";
    if (!ascii::starts_with_nocase(text, scheme)) return false;
    // A continuation byte here would mean the scheme's colon is part of a longer character.
    return text.size() == scheme.size() || (static_cast<unsigned char>(text[scheme.size()]) & 0xC0) != 0x80;
}

bool is_stream_locator(std::string_view text) {
    const std::string_view head = text.substr(0, text.find('|'));
    if (const auto scheme = split_scheme(head); scheme && is_stream_url_scheme(*scheme)) return true;
    if (has_app_link_scheme(text)) return true;
    return ascii::starts_with_nocase(text, "jellyfin://") || ascii::starts_with_nocase(text, "dlna://");
}

}  // namespace nuvra::url
