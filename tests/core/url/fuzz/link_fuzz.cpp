// libFuzzer target: any bytes as a nuvra: link, pipe form or typed address. An accepted link or
// pipe form never carries a control character in its URL or a line break in a header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/url/nuvra_uri.h"
#include "core/url/url.h"

using namespace nuvra;

namespace {

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (utf8::is_control(utf8::next_code_point(text, i))) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto request = url::parse_app_uri(text)) {
        // Only links and pipe forms carry headers; a bare URL is left to its caller's checks.
        const bool is_link = text.size() >= 6 && ascii::iequals(text.substr(0, 6), "nuvra:");
        if ((is_link || !request->headers.empty()) && has_control(request->url)) std::abort();
        for (const url::RequestHeader& header : request->headers)
            if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    (void)url::validate_stream_url(text);
    (void)url::app_uri_playlist_options(text);
    (void)url::redact_url_credentials(text);
    (void)url::strip_url_secrets(text);
    return 0;
}
