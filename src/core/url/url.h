// Text services for network stream addresses: the stream-scheme test, the check of a typed address
// with a precise problem, and the redaction of secrets in any text that holds URLs.
// Pure functions, callable from any thread. Depends on core only, so that the logger, the media
// layer and start-up can all use it; the link parser beside it is core/url/nuvra_uri.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::url {

// Replaces secrets in every "scheme://" URL of `text` by "<N chars redacted>" (N = bytes removed):
// the user information before the authority's last '@', everything after the first '?' or '#',
// and the values of a "|Name=value&..." header block that follows a URL. Text without "://" comes
// back unchanged. Never fails.
std::string redact_url_credentials(std::string_view text);

// True when `scheme` (without ':') names a network stream protocol the media opener plays:
// http, https, rtmp, rtmps, rtsp, rtsps, mmsh, rist, udp, tcp, srt (ASCII case ignored).
bool is_stream_url_scheme(std::string_view scheme);

// The text before the first ':' when it is a URL scheme: at least 2 characters, an ASCII letter
// first, then letters, digits, '+', '-' or '.'. A drive letter ("c:") is no scheme.
std::optional<std::string_view> split_scheme(std::string_view locator);

// The outcome of checking an address typed into the stream dialog.
struct StreamUrlCheck {
    enum class Kind : std::uint8_t {
        Empty,              // nothing typed: no message
        MissingScheme,
        UnsupportedScheme,  // detail: the scheme, lower-cased
        MissingHost,
        InvalidHost,        // detail: the host as written
        InvalidPort,        // detail: the port text
        IllegalCharacter,
        MalformedRequest,   // the "|Name=value" part or the link does not parse
        Valid,
    };
    Kind kind = Kind::Valid;
    std::string detail;

    bool is_valid() const { return kind == Kind::Valid; }
    bool operator==(const StreamUrlCheck&) const = default;
};

// Checks typed text (a URL, a pipe-form request or a `nuvra:` link) and names its first problem.
StreamUrlCheck validate_stream_url(std::string_view text);

// UI text key of a problem ("streamDialog.error..."); empty for Empty and Valid.
std::string_view stream_url_check_ui_key(StreamUrlCheck::Kind kind);
// Name of the key's placeholder that `detail` fills ("scheme", "host", "port"), else empty.
std::string_view stream_url_check_placeholder(StreamUrlCheck::Kind kind);

}  // namespace nuvra::url
