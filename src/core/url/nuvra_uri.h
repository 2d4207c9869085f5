// Stream requests: the URL to open plus the HTTP headers to send with it, read from `nuvra:` app
// links, the pipe form "URL|Name=value&..." and bare URLs, and written back for playlists.
// Pure functions without shared state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace nuvra::url {

inline constexpr std::size_t max_url_bytes = 8192;
inline constexpr std::size_t max_header_line_bytes = 4096;    // name + ": " + value
inline constexpr std::size_t max_header_block_bytes = 16384;  // every line with ": " and "\r\n"

struct RequestHeader {
    std::string name;   // canonical case, e.g. "User-Agent"
    std::string value;  // trimmed, never holds CR, LF or NUL
    bool operator==(const RequestHeader&) const = default;
};

struct StreamRequest {
    std::string url;                     // 1 to 8192 bytes
    std::vector<RequestHeader> headers;  // in the order they were given
    bool operator==(const StreamRequest&) const = default;
};

// Why a text was refused. The numbering is stable: kinds 10 to 12 were added after the first
// nine and keep links from setting credentials, pointing the opener at local protocols, or
// smuggling line breaks into the request line and into the question shown before a link opens.
enum class LinkErrorKind : std::uint8_t {
    MissingUrl = 0,
    UrlTooLong = 1,
    HeaderLineTooLong = 2,
    HeaderBlockTooLong = 3,
    HeaderInjection = 4,
    IllegalHeaderName = 5,
    DeniedHeader = 6,
    MalformedHeader = 7,
    EmptyUrl = 8,
    PercentDecoding = 9,
    CredentialHeader = 10,
    UnsupportedScheme = 11,
    UrlControlCharacter = 12,
};

struct LinkError {
    LinkErrorKind kind = LinkErrorKind::MissingUrl;
    // Header name (canonical for 2, 4, 6, 10; as written for 5), the decoder's message for 9,
    // the lower-cased scheme for 11 (empty when the URL has none), the character as "U+000A" for
    // 12; empty otherwise.
    std::string detail;

    std::string message() const;  // display text, e.g. "URL is empty"
};

template <class T>
using LinkResult = std::expected<T, LinkError>;

// Reads a `nuvra:` link, a pipe-form request or a bare URL. The first problem ends the parse.
// Links and pipe forms must name a network stream URL (see is_stream_url_scheme in core/url/url.h)
// without control characters (U+0000..U+001F, U+007F..U+009F); a bare URL is returned as written
// and left to the caller's checks.
LinkResult<StreamRequest> parse_app_uri(std::string_view text);

// Decodes %XX escapes of one query or option component ('+' stays '+'); the result must be UTF-8.
// Errors: "truncated escape at offset N", "bad hex at offset N" or the UTF-8 decoder's message.
Result<std::string> percent_decode_param(std::string_view component);

// Validates one header and appends it in canonical case; `total_bytes` is the running size of the
// header block and grows by name + value + 4 for an accepted header.
LinkResult<void> push_request_header(std::vector<RequestHeader>& headers, std::size_t& total_bytes,
                                     std::string_view name, std::string_view value);

// The URL alone without headers, else "URL|Name=value&..." with '%', '&' and '|' inside names and
// values written as "%25", "%26" and "%7C", so that parse_app_uri reads it back.
std::string stream_request_pipe_text(const StreamRequest& request);

// How a playlist stores a locator: the URL with "http-referrer" / "http-user-agent" option lines
// when those are its only headers, the pipe form when it has others, the text as written when
// it does not parse.
struct PlaylistLocator {
    std::string locator;
    std::vector<std::pair<std::string, std::string>> options;  // (option name, value)
    bool operator==(const PlaylistLocator&) const = default;
};
PlaylistLocator app_uri_playlist_options(std::string_view locator);

}  // namespace nuvra::url
