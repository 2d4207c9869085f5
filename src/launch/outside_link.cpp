#include "launch/outside_link.h"

#include "core/ascii.h"
#include "core/url/url.h"

namespace nuvra::launch {
namespace {

bool is_raw_tcp(std::string_view scheme) { return ascii::iequals(scheme, "tcp"); }

}  // namespace

Result<url::StreamRequest> read_outside_link(std::string_view text) {
    auto parsed = url::parse_app_uri(text);
    if (!parsed) return fail(ErrorKind::InvalidInput, parsed.error().message());
    const auto scheme = url::split_scheme(parsed->url);
    if (scheme && is_raw_tcp(*scheme))
        return fail(ErrorKind::InvalidInput, "a link from outside may not open a raw tcp:// stream");
    return std::move(*parsed);
}

}  // namespace nuvra::launch
