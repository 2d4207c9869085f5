#include "launch/outside_link.h"

#include "core/ascii.h"
#include "detection/url_scheme/url_scheme.h"

namespace nuvra::launch {
namespace {

bool is_raw_tcp(std::string_view scheme) { return ascii::iequals(scheme, "tcp"); }

}  // namespace

Result<detection::nuvra_uri::StreamRequest> read_outside_link(std::string_view text) {
    auto parsed = detection::nuvra_uri::parse_app_uri(text);
    if (!parsed) return fail(ErrorKind::InvalidInput, parsed.error().message());
    const auto scheme = detection::url_scheme::split_scheme(parsed->url);
    if (scheme && is_raw_tcp(*scheme))
        return fail(ErrorKind::InvalidInput, "a link from outside may not open a raw tcp:// stream");
    return std::move(*parsed);
}

}  // namespace nuvra::launch
