#include "core/url/nuvra_uri.h"

#include <array>
#include <optional>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/url/url.h"

namespace nuvra::url {
namespace {


std::unexpected<LinkError> link_error(LinkErrorKind kind, std::string detail = {}) {
    return std::unexpected(LinkError{kind, std::move(detail)});
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Headers the stream opener sets itself; a link setting them could break or smuggle requests.
constexpr std::array<std::string_view, 9> managed_headers{
    "host", "upgrade", "connection", "content-length", "transfer-encoding",
    "keep-alive", "proxy-connection", "te", "trailer"};

// Credentials must never come from a link: a web page could make the player send them anywhere.
constexpr std::array<std::string_view, 4> credential_headers{
    "cookie", "cookie2", "authorization", "proxy-authorization"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    for (std::string_view entry : list)
        if (ascii::iequals(entry, name)) return true;
    return false;
}

std::string canonical_header_name(std::string_view name) {
    std::string out(name);
    bool word_start = true;
    for (char& c : out) {
        c = word_start ? ascii::to_upper(c) : ascii::to_lower(c);
        word_start = c == '-';
    }
    return out;
}

bool breaks_header_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// UTF-8 validation that reports like the standard decoder: where the valid prefix ends and how
// many bytes form the bad sequence (none when the text ends inside a sequence).
std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        const std::size_t width = lead < 0x80 ? 1 : (lead >= 0xC2 && lead <= 0xDF) ? 2
                                : (lead >= 0xE0 && lead <= 0xEF) ? 3 : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
        const auto invalid = [&](std::size_t len) {
            return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
        };
        const auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", i); };
        if (width == 0) return invalid(1);
        if (width == 1) { ++i; continue; }
        if (i + 1 >= bytes.size()) return incomplete();
        const unsigned char second = at(i + 1);
        bool second_ok = (second & 0xC0) == 0x80;
        if (lead == 0xE0) second_ok = second >= 0xA0 && second <= 0xBF;
        if (lead == 0xED) second_ok = second >= 0x80 && second <= 0x9F;
        if (lead == 0xF0) second_ok = second >= 0x90 && second <= 0xBF;
        if (lead == 0xF4) second_ok = second >= 0x80 && second <= 0x8F;
        if (!second_ok) return invalid(1);
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= bytes.size()) return incomplete();
            if (!cont(i + k)) return invalid(k);
        }
        i += width;
    }
    return std::nullopt;
}

LinkResult<std::string> decode_component(std::string_view component) {
    auto decoded = percent_decode_param(component);
    if (!decoded) return link_error(LinkErrorKind::PercentDecoding, decoded.error().message);
    return std::move(*decoded);
}

LinkResult<void> check_url_length(std::string_view url) {
    if (url.empty()) return link_error(LinkErrorKind::EmptyUrl);
    if (url.size() > max_url_bytes) return link_error(LinkErrorKind::UrlTooLong);
    return {};
}

// A control character would break the request line the opener sends, and lines of text that show
// the URL (the question before a link opens, a log line) could be forged through it.
LinkResult<void> check_url_characters(std::string_view url) {
    for (std::size_t i = 0; i < url.size();) {
        const char32_t c = utf8::next_code_point(url, i);
        if (utf8::is_control(c))
            return link_error(LinkErrorKind::UrlControlCharacter,
                              fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)));
    }
    return {};
}

// Links and pipe forms reach the network opener with headers attached: only stream protocols,
// and no control characters.
LinkResult<void> check_link_url(std::string_view url) {
    if (auto ok = check_url_characters(url); !ok) return ok;
    const auto scheme = split_scheme(url);
    if (!scheme) return link_error(LinkErrorKind::UnsupportedScheme);
    if (!is_stream_url_scheme(*scheme))
        return link_error(LinkErrorKind::UnsupportedScheme, ascii::to_lower(*scheme));
    return {};
}

// Calls `piece_fn(piece)` for every non-empty '&'-separated piece; stops at its first error.
template <class Fn>
LinkResult<void> for_each_piece(std::string_view text, Fn&& piece_fn) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            auto done = piece_fn(piece);
            if (!done) return done;
        }
        start = end + 1;
    }
    return {};
}

struct LinkParams {
    std::optional<std::string> url, referrer, user_agent, cookie;
};

LinkResult<void> apply_link_param(LinkParams& params, StreamRequest& request, std::size_t& total,
                                  std::string_view piece) {
    const std::size_t eq = piece.find('=');
    auto key = decode_component(piece.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    auto value = decode_component(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    const std::string name = ascii::to_lower(*key);
    if (name == "url") {
        if (auto ok = check_url_length(*value); !ok) return ok;
        params.url = std::move(*value);
    } else if (name == "referer") {
        params.referrer = std::move(*value);
    } else if (name == "useragent" || name == "user_agent" || name == "user-agent") {
        params.user_agent = std::move(*value);
    } else if (name == "cookie") {
        params.cookie = std::move(*value);
    } else if (name == "header") {
        const std::size_t colon = value->find(':');
        if (colon == std::string::npos) return link_error(LinkErrorKind::MalformedHeader);
        const std::string_view header(*value);
        return push_request_header(request.headers, total, utf8::trim(header.substr(0, colon)),
                                   header.substr(colon + 1));
    }
    return {};
}

LinkResult<StreamRequest> parse_link_form(std::string_view rest) {
    if (rest.starts_with("//")) rest.remove_prefix(2);
    const std::size_t question = rest.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

    StreamRequest request;
    LinkParams params;
    std::size_t total = 0;
    auto parsed = for_each_piece(query, [&](std::string_view piece) {
        return apply_link_param(params, request, total, piece);
    });
    if (!parsed) return std::unexpected(parsed.error());
    const std::pair<const char*, const std::optional<std::string>*> named[] = {
        {"Referer", &params.referrer}, {"User-Agent", &params.user_agent}, {"Cookie", &params.cookie}};
    for (const auto& [name, value] : named) {
        if (!*value) continue;
        if (auto ok = push_request_header(request.headers, total, name, **value); !ok)
            return std::unexpected(ok.error());
    }
    if (!params.url) return link_error(LinkErrorKind::MissingUrl);
    if (auto ok = check_link_url(*params.url); !ok) return std::unexpected(ok.error());
    request.url = std::move(*params.url);
    return request;
}

LinkResult<StreamRequest> parse_pipe_form(std::string_view url, std::string_view options) {
    StreamRequest request;
    request.url = std::string(utf8::trim(url));
    if (auto ok = check_url_length(request.url); !ok) return std::unexpected(ok.error());
    if (auto ok = check_link_url(request.url); !ok) return std::unexpected(ok.error());
    std::size_t total = 0;
    auto parsed = for_each_piece(options, [&](std::string_view piece) -> LinkResult<void> {
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return link_error(LinkErrorKind::MalformedHeader);
        auto name = decode_component(piece.substr(0, eq));
        if (!name) return std::unexpected(name.error());
        auto value = decode_component(piece.substr(eq + 1));
        if (!value) return std::unexpected(value.error());
        return push_request_header(request.headers, total, *name, *value);
    });
    if (!parsed) return std::unexpected(parsed.error());
    return request;
}

void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '%': out += "%25"; break;
            case '&': out += "%26"; break;
            case '|': out += "%7C"; break;
            default: out += c;
        }
    }
}

}  // namespace

std::string LinkError::message() const {
    switch (kind) {
        case LinkErrorKind::MissingUrl: return "nuvra URI is missing the `url=` parameter";
        case LinkErrorKind::UrlTooLong: return fmt::format("URL exceeds {}-byte length cap", max_url_bytes);
        case LinkErrorKind::HeaderLineTooLong:
            return fmt::format("header line `{}: ...` exceeds {}-byte cap", detail, max_header_line_bytes);
        case LinkErrorKind::HeaderBlockTooLong:
            return fmt::format("combined header block exceeds {}-byte cap", max_header_block_bytes);
        case LinkErrorKind::HeaderInjection:
            return fmt::format("header value for `{}` contains CR or LF (CRLF injection)", detail);
        case LinkErrorKind::IllegalHeaderName: return fmt::format("header name `{}` contains illegal characters", detail);
        case LinkErrorKind::DeniedHeader:
            return fmt::format("header name `{}` is on the deny-list (managed by libavformat)", detail);
        case LinkErrorKind::MalformedHeader: return "header parameter is not in `Name: Value` form";
        case LinkErrorKind::EmptyUrl: return "URL is empty";
        case LinkErrorKind::PercentDecoding: return fmt::format("percent-decoding failed: {}", detail);
        case LinkErrorKind::CredentialHeader:
            return fmt::format("header name `{}` carries credentials, which a link may not set", detail);
        case LinkErrorKind::UnsupportedScheme:
            if (detail.empty()) return "URL names no network stream protocol";
            return fmt::format("URL scheme `{}` is not a network stream protocol", detail);
        case LinkErrorKind::UrlControlCharacter:
            return fmt::format("URL contains the control character {}, which a link may not carry", detail);
    }
    return "invalid link";
}

Result<std::string> percent_decode_param(std::string_view component) {
    std::string out;
    out.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] != '%') {
            out += component[i];
            continue;
        }
        if (component.size() - i < 3) return fail(ErrorKind::InvalidInput, fmt::format("truncated escape at offset {}", i));
        const int high = ascii::hex_digit(component[i + 1]);
        const int low = ascii::hex_digit(component[i + 2]);
        if (high < 0 || low < 0) return fail(ErrorKind::InvalidInput, fmt::format("bad hex at offset {}", i));
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (auto error = utf8_error(out)) return fail(ErrorKind::InvalidData, std::move(*error));
    return out;
}

LinkResult<void> push_request_header(std::vector<RequestHeader>& headers, std::size_t& total_bytes,
                                     std::string_view name, std::string_view value) {
    if (name.empty()) return link_error(LinkErrorKind::IllegalHeaderName, std::string(name));
    for (char c : name)
        if (!is_token_char(c)) return link_error(LinkErrorKind::IllegalHeaderName, std::string(name));
    std::string canonical = canonical_header_name(name);
    const std::string_view trimmed = utf8::trim(value);
    if (breaks_header_line(trimmed) || breaks_header_line(name))
        return link_error(LinkErrorKind::HeaderInjection, std::move(canonical));
    if (listed(managed_headers, canonical)) return link_error(LinkErrorKind::DeniedHeader, std::move(canonical));
    if (listed(credential_headers, canonical))
        return link_error(LinkErrorKind::CredentialHeader, std::move(canonical));
    if (canonical.size() + trimmed.size() + 2 > max_header_line_bytes)
        return link_error(LinkErrorKind::HeaderLineTooLong, std::move(canonical));
    const std::size_t grown = total_bytes + canonical.size() + trimmed.size() + 4;
    if (grown > max_header_block_bytes) return link_error(LinkErrorKind::HeaderBlockTooLong);
    total_bytes = grown;
    headers.push_back({std::move(canonical), std::string(trimmed)});
    return {};
}

LinkResult<StreamRequest> parse_app_uri(std::string_view text) {
    if (text.size() >= 6 && ascii::iequals(text.substr(0, 6), "nuvra:")) return parse_link_form(text.substr(6));
    const std::size_t pipe = text.find('|');
    if (pipe != std::string_view::npos && text.find('=', pipe + 1) != std::string_view::npos)
        return parse_pipe_form(text.substr(0, pipe), text.substr(pipe + 1));
    StreamRequest request;
    request.url = std::string(utf8::trim(text));
    if (auto ok = check_url_length(request.url); !ok) return std::unexpected(ok.error());
    return request;
}

std::string stream_request_pipe_text(const StreamRequest& request) {
    std::string out = request.url;
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        out += i == 0 ? '|' : '&';
        append_escaped(out, request.headers[i].name);
        out += '=';
        append_escaped(out, request.headers[i].value);
    }
    return out;
}

PlaylistLocator app_uri_playlist_options(std::string_view locator) {
    auto request = parse_app_uri(locator);
    if (!request) return {std::string(locator), {}};
    PlaylistLocator entry{request->url, {}};
    for (const RequestHeader& header : request->headers) {
        if (ascii::iequals(header.name, "Referer")) {
            entry.options.emplace_back("http-referrer", header.value);
        } else if (ascii::iequals(header.name, "User-Agent")) {
            entry.options.emplace_back("http-user-agent", header.value);
        } else {
            return {stream_request_pipe_text(*request), {}};
        }
    }
    return entry;
}

}  // namespace nuvra::url
