// Text services for network stream addresses. Pure functions, callable from any thread.
// Kept in its own small library so that the logger can use it without the rest of detection.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::detection::url_scheme {

// Replaces the user information (before '@' in the authority) and everything after the first
// '?' or '#' of every "scheme://" URL in `text` by "<N chars redacted>", N being the bytes removed.
// Text without "://" comes back unchanged. Never fails.
std::string redact_url_credentials(std::string_view text);

// True when `scheme` (without ':') names a network stream protocol the media opener plays:
// http, https, rtmp, rtmps, rtsp, rtsps, mmsh, rist, udp, tcp, srt (ASCII case ignored).
bool is_stream_url_scheme(std::string_view scheme);

}  // namespace nuvra::detection::url_scheme
