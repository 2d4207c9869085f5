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

// Secrets in URLs. Both forms take the user information before the authority's last '@', the
// query and fragment, and a "|Name=value&..." header block after the URL; text without "://"
// comes back unchanged. Neither fails.
//
// For text that leaves the program (log lines, published titles): every "scheme://" URL in the
// running text (it ends at white space, quotes, '<', '>', '`' or '|', trailing ")],.:;}" left
// outside) has its user information, everything after its first '?' or '#', and every header
// value replaced by "<N chars redacted>" (N = bytes removed); the '@', '?', '#' and names stay.
std::string redact_url_credentials(std::string_view text);

// For an address that is stored (settings): the whole text is one URL, up to a '|' that starts a
// header block. The user information and its '@' go, and so do the query and fragment
// parameters and headers whose names mark them as secrets (token, key, password, signature,
// session, cookie, authorization and the like); the others are kept in order, so the address
// still opens. A '?', '#' or '|' with nothing left after it goes too.
std::string strip_url_secrets(std::string_view address);

// True when `scheme` (without ':') names a network stream protocol the media opener plays:
// http, https, rtmp, rtmps, rtsp, rtsps, mmsh, rist, udp, tcp, srt (ASCII case ignored).
bool is_stream_url_scheme(std::string_view scheme);

// True when `text` begins with "nuvra:" (ASCII case ignored) and its seventh byte, if any,
// starts a UTF-8 character: a link of the program's own scheme.
bool has_app_link_scheme(std::string_view text);

// A locator that names no file: a network stream address (a stream scheme before the first ':'
// of the text up to "|"), a media-server item ("jellyfin://", "dlna://") or a link of the
// program's own scheme. A plain path, a file URL or any other scheme is none. Touches no file.
bool is_stream_locator(std::string_view text);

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
