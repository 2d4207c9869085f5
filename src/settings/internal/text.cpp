#include "settings/internal/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace nuvra::settings::internal {
namespace {

// Parameter names that carry credentials, compared lower-case without '-', '_' and '.'.
bool is_secret_name(std::string_view raw_name) {
    std::string name;
    for (char c : raw_name)
        if (c != '-' && c != '_' && c != '.') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::string_view kExact[] = {"pass", "pwd", "sig", "auth", "authorization", "session",
                                                  "sessionid", "sid", "jwt", "bearer", "user", "username"};
    static constexpr std::string_view kParts[] = {"token", "secret", "password", "passwd", "signature", "credential"};
    if (std::find(std::begin(kExact), std::end(kExact), name) != std::end(kExact)) return true;
    if (name.ends_with("key")) return true;  // key, apikey, streamkey, accesskey, ...
    return std::any_of(std::begin(kParts), std::end(kParts),
                       [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

// The '&'-separated parameters of a query or fragment without the secret ones; empty when none is
// left.
std::string without_secret_parameters(std::string_view parameters) {
    std::string kept;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        std::size_t end = parameters.find('&', start);
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view parameter = parameters.substr(start, end - start);
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (!parameter.empty() && !is_secret_name(name)) {
            if (!kept.empty()) kept += '&';
            kept += parameter;
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

std::string strip_url_secrets(std::string_view address) {
    const std::size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return std::string(address);
    const std::size_t authority_start = scheme_end + 3;
    const std::size_t authority_end = std::min(address.find_first_of("/?#", authority_start), address.size());
    const std::string_view authority = address.substr(authority_start, authority_end - authority_start);
    const std::size_t at_sign = authority.rfind('@');

    std::string out(address.substr(0, authority_start));
    out += at_sign == std::string_view::npos ? authority : authority.substr(at_sign + 1);
    const std::string_view rest = address.substr(authority_end);
    const std::size_t query = std::min(rest.find('?'), rest.size());
    const std::size_t fragment = std::min(rest.find('#'), rest.size());
    out += rest.substr(0, std::min(query, fragment));
    if (query < fragment) {
        const std::string kept = without_secret_parameters(rest.substr(query + 1, fragment - query - 1));
        if (!kept.empty()) out += "?" + kept;
    }
    if (fragment < rest.size()) {
        const std::string kept = without_secret_parameters(rest.substr(fragment + 1));
        if (!kept.empty()) out += "#" + kept;
    }
    return out;
}

}  // namespace nuvra::settings::internal
