#include "core/url/url.h"

#include <array>

#include <fmt/core.h>

namespace nuvra::url {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool ends_url(char c) {
    switch (c) {
        case '\t': case '\n': case '\f': case '\r': case ' ':
        case '"': case '\'': case '<': case '>': case '`': case '|':
            return true;
        default:
            return false;
    }
}

// A header block may hold spaces (user agents do), so only line breaks and quoting end it.
bool ends_header_block(char c) { return c != ' ' && c != '|' && ends_url(c); }

bool is_trailing_punctuation(char c) {
    switch (c) {
        case ')': case ',': case '.': case ':': case ';': case ']': case '}':
            return true;
        default:
            return false;
    }
}

// Builds the redacted copy: everything before `copied_to` is already in `out`.
struct Redactor {
    std::string_view text;
    std::string out;
    std::size_t copied_to = 0;
    bool changed = false;

    void copy_to(std::size_t end) {
        out.append(text.substr(copied_to, end - copied_to));
        copied_to = end;
    }
    void replace_to(std::size_t end) {
        out += fmt::format("<{} chars redacted>", end - copied_to);
        copied_to = end;
        changed = true;
    }

    // The body runs from `begin` to `end`; returns where the scan for the next URL goes on.
    std::size_t redact_body(std::size_t begin, std::size_t end) {
        const std::string_view body = text.substr(begin, end - begin);
        const std::size_t query = body.find_first_of("?#");
        const std::string_view authority = body.substr(0, std::min(body.find('/'), query));
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            copy_to(begin);
            replace_to(begin + at);  // the '@' itself is kept
        }
        if (query != std::string_view::npos) {
            copy_to(begin + query + 1);
            replace_to(end);
        }
        return end;
    }

    // "Name=value&Name=value" after a URL's '|': names stay, values go. Returns the block's end.
    std::size_t redact_header_block(std::size_t begin) {
        std::size_t end = begin;
        while (end < text.size() && !ends_header_block(text[end])) ++end;
        const std::string_view block = text.substr(begin, end - begin);
        if (block.find('=') == std::string_view::npos) return begin;
        for (std::size_t piece = begin; piece < end;) {
            std::size_t piece_end = text.find('&', piece);
            if (piece_end == std::string_view::npos || piece_end > end) piece_end = end;
            const std::size_t eq = text.substr(piece, piece_end - piece).find('=');
            const std::size_t value = eq == std::string_view::npos ? piece : piece + eq + 1;
            copy_to(value);
            if (piece_end > value) replace_to(piece_end);
            piece = piece_end + 1;
        }
        return end;
    }
};

}  // namespace

std::string redact_url_credentials(std::string_view text) {
    constexpr std::string_view separator = "://";
    if (text.find(separator) == std::string_view::npos) return std::string(text);

    Redactor redactor{text};
    std::size_t scan = 0;
    while (true) {
        const std::size_t sep = text.find(separator, scan);
        if (sep == std::string_view::npos) break;
        if (sep == 0 || !is_scheme_char(text[sep - 1])) {
            scan = sep + separator.size();
            continue;
        }
        const std::size_t body_begin = sep + separator.size();
        std::size_t raw_end = body_begin;
        while (raw_end < text.size() && !ends_url(text[raw_end])) ++raw_end;
        std::size_t body_end = raw_end;
        while (body_end > body_begin && is_trailing_punctuation(text[body_end - 1])) --body_end;
        scan = redactor.redact_body(body_begin, body_end);
        if (raw_end < text.size() && text[raw_end] == '|')
            scan = std::max(scan, redactor.redact_header_block(raw_end + 1));
    }
    if (!redactor.changed) return std::string(text);
    redactor.copy_to(text.size());
    return std::move(redactor.out);
}

bool is_stream_url_scheme(std::string_view scheme) {
    static constexpr std::array<std::string_view, 11> schemes{
        "http", "https", "rtmp", "rtmps", "rtsp", "rtsps", "mmsh", "rist", "udp", "tcp", "srt"};
    for (std::string_view s : schemes) {
        if (s.size() != scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i) {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == s[i];
        }
        if (same) return true;
    }
    return false;
}

std::optional<std::string_view> split_scheme(std::string_view locator) {
    const std::size_t colon = locator.find(':');
    if (colon == std::string_view::npos || colon < 2 || !is_ascii_letter(locator[0])) return std::nullopt;
    const std::string_view scheme = locator.substr(0, colon);
    for (char c : scheme)
        if (!is_scheme_char(c)) return std::nullopt;
    return scheme;
}

}  // namespace nuvra::url
