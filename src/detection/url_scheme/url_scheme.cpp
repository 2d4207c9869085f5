#include "detection/url_scheme/url_scheme.h"

#include <array>

#include <fmt/core.h>

namespace nuvra::detection::url_scheme {
namespace {

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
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

bool is_trailing_punctuation(char c) {
    switch (c) {
        case ')': case ',': case '.': case ':': case ';': case ']': case '}':
            return true;
        default:
            return false;
    }
}

void append_mark(std::string& out, std::size_t removed_bytes) {
    out += fmt::format("<{} chars redacted>", removed_bytes);
}

}  // namespace

std::string redact_url_credentials(std::string_view text) {
    constexpr std::string_view separator = "://";
    if (text.find(separator) == std::string_view::npos) return std::string(text);

    std::string out;
    bool changed = false;
    std::size_t copied_to = 0;  // text[0, copied_to) is already in `out`
    std::size_t scan = 0;
    while (true) {
        const std::size_t sep = text.find(separator, scan);
        if (sep == std::string_view::npos) break;
        if (sep == 0 || !is_scheme_char(text[sep - 1])) {
            scan = sep + separator.size();
            continue;
        }
        const std::size_t body_begin = sep + separator.size();
        std::size_t body_end = body_begin;
        while (body_end < text.size() && !ends_url(text[body_end])) ++body_end;
        while (body_end > body_begin && is_trailing_punctuation(text[body_end - 1])) --body_end;
        const std::string_view body = text.substr(body_begin, body_end - body_begin);

        const std::size_t query = body.find_first_of("?#");
        const std::size_t authority_end = std::min(body.find('/'), query);
        const std::string_view authority = body.substr(0, authority_end);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            out.append(text.substr(copied_to, body_begin - copied_to));
            append_mark(out, at);
            copied_to = body_begin + at;  // the '@' itself is kept
            changed = true;
        }
        if (query != std::string_view::npos) {
            const std::size_t keep_to = body_begin + query + 1;
            out.append(text.substr(copied_to, keep_to - copied_to));
            append_mark(out, body_end - keep_to);
            copied_to = body_end;
            changed = true;
        }
        scan = std::max(body_end, body_begin);
    }
    if (!changed) return std::string(text);
    out.append(text.substr(copied_to));
    return out;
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

}  // namespace nuvra::detection::url_scheme
