// The stream dialog's address check: the first problem of a typed address, in a fixed order.
#include <arpa/inet.h>
#include <locale.h>
#include <wctype.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/url/nuvra_uri.h"
#include "core/url/url.h"

namespace nuvra::url {
namespace {

using Kind = StreamUrlCheck::Kind;
using utf8::next_code_point;

StreamUrlCheck problem(Kind kind, std::string_view detail = {}) { return {kind, std::string(detail)}; }

bool has_space_or_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        if (utf8::is_white_space(c) || utf8::is_control(c)) return true;
    }
    return false;
}

// Unicode letters and digits by the C.UTF-8 character classes; the locale object is made once
// and only read afterwards.
bool is_unicode_alnum(char32_t c) {
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xFFFD || !utf8_locale) return false;
    return iswalnum_l(static_cast<wint_t>(c), utf8_locale) != 0;
}

bool is_valid_label(std::string_view label) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (std::size_t i = 0; i < label.size();) {
        const char32_t c = next_code_point(label, i);
        if (c != '-' && c != '_' && !is_unicode_alnum(c)) return false;
    }
    return true;
}

bool is_valid_host_name(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        if (!is_valid_label(host.substr(start, dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool is_valid_host(std::string_view host) {
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        std::string_view inner = host.substr(1, host.size() - 2);
        inner = inner.substr(0, inner.find('%'));  // the zone after '%' is not checked
        in6_addr address{};
        return inet_pton(AF_INET6, std::string(inner).c_str(), &address) == 1;
    }
    if (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos) {
        in_addr address{};
        return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
    }
    return is_valid_host_name(host);
}

bool is_valid_port(std::string_view port) {
    if (port.empty()) return true;
    if (port.front() == '+') port.remove_prefix(1);
    if (port.empty()) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    return value != 0;
}

// Host and port of the address after "scheme://".
StreamUrlCheck check_authority(std::string_view after_slashes) {
    std::string_view rest = after_slashes.substr(0, after_slashes.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::size_t separator = std::string_view::npos;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close != std::string_view::npos) {
            separator = rest.rfind(':');
            if (separator != std::string_view::npos && separator < close) separator = std::string_view::npos;
        }
    } else {
        separator = rest.rfind(':');
    }
    const std::string_view host = rest.substr(0, separator);
    if (host.empty()) return problem(Kind::MissingHost);
    if (!is_valid_host(host)) return problem(Kind::InvalidHost, host);
    if (separator != std::string_view::npos) {
        const std::string_view port = rest.substr(separator + 1);
        if (!is_valid_port(port)) return problem(Kind::InvalidPort, port);
    }
    return {};
}

StreamUrlCheck check_url(std::string_view url) {
    if (has_space_or_control(url)) return problem(Kind::IllegalCharacter);
    const auto scheme = split_scheme(url);
    if (!scheme) return problem(Kind::MissingScheme);
    if (!is_stream_url_scheme(*scheme)) return problem(Kind::UnsupportedScheme, ascii::to_lower(*scheme));
    const std::string_view after_colon = url.substr(scheme->size() + 1);
    if (!after_colon.starts_with("//")) return problem(Kind::MissingHost);
    return check_authority(after_colon.substr(2));
}

}  // namespace

StreamUrlCheck validate_stream_url(std::string_view text) {
    const std::string_view trimmed = utf8::trim(text);
    if (trimmed.empty()) return problem(Kind::Empty);
    const auto request = parse_app_uri(trimmed);
    if (!request) {
        // Links and pipe forms refuse other protocols while parsing; say which, as for a bare URL.
        const LinkError& error = request.error();
        if (error.kind != LinkErrorKind::UnsupportedScheme) return problem(Kind::MalformedRequest);
        return error.detail.empty() ? problem(Kind::MissingScheme) : problem(Kind::UnsupportedScheme, error.detail);
    }
    return check_url(request->url);
}

std::string_view stream_url_check_ui_key(Kind kind) {
    switch (kind) {
        case Kind::MissingScheme: return "streamDialog.errorMissingScheme";
        case Kind::UnsupportedScheme: return "streamDialog.errorUnsupportedScheme";
        case Kind::MissingHost: return "streamDialog.errorMissingHost";
        case Kind::InvalidHost: return "streamDialog.errorInvalidHost";
        case Kind::InvalidPort: return "streamDialog.errorInvalidPort";
        case Kind::IllegalCharacter: return "streamDialog.errorIllegalCharacter";
        case Kind::MalformedRequest: return "streamDialog.errorMalformedRequest";
        case Kind::Empty: case Kind::Valid: break;
    }
    return {};
}

std::string_view stream_url_check_placeholder(Kind kind) {
    switch (kind) {
        case Kind::UnsupportedScheme: return "scheme";
        case Kind::InvalidHost: return "host";
        case Kind::InvalidPort: return "port";
        default: return {};
    }
}

}  // namespace nuvra::url
