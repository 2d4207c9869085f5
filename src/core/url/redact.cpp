// Secrets in URLs, in two forms over one walk: masked for text that leaves the program (log
// lines, published titles), removed for addresses that are stored.
#include "core/ascii.h"
#include "core/url/url.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "core/url/internal/scheme_chars.h"

namespace nuvra::url {
namespace {

using internal::is_scheme_char;

// Where a URL inside running text ends.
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

// Parameter and header names that carry credentials, compared lower-case without '-', '_' and '.'.
bool is_secret_name(std::string_view raw_name) {
    std::string name;
    for (char c : raw_name)
        if (c != '-' && c != '_' && c != '.') name += ascii::to_lower(c);
    static constexpr std::array<std::string_view, 15> exact{
        "pass", "pwd",    "sig",     "auth",   "authorization", "proxyauthorization", "session", "sessionid",
        "sid",  "jwt",    "bearer",  "user",   "username",      "cookie",             "cookie2"};
    static constexpr std::array<std::string_view, 6> parts{"token",     "secret",    "password",
                                                           "passwd",    "signature", "credential"};
    if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
    if (name.ends_with("key")) return true;  // key, apikey, streamkey, accesskey, ...
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

enum class Form : std::uint8_t {
    Mask,   // each secret becomes "<N chars redacted>"; every query, fragment and header value is one
    Strip,  // secrets go without a trace; only parameters and headers with secret names count
};

// Builds the changed copy of `text`: everything before `copied_to_` is already in `out_`.
class Redactor {
public:
    Redactor(std::string_view text, Form form) : text_(text), form_(form) {}

    // The URL body (after "scheme://") from `begin` to `end`: user information, query, fragment.
    void url_body(std::size_t begin, std::size_t end) {
        const std::string_view body = text_.substr(begin, end - begin);
        const std::size_t authority_end = std::min(body.find_first_of("/?#"), body.size());
        if (const std::size_t at = body.substr(0, authority_end).rfind('@'); at != std::string_view::npos) {
            copy_to(begin);
            remove_to(begin + at + (form_ == Form::Strip ? 1 : 0));  // a mark keeps the '@' beside it
        }
        const std::size_t query = body.find_first_of("?#");
        if (query == std::string_view::npos) return;
        if (form_ == Form::Mask) {
            copy_to(begin + query + 1);
            remove_to(end);
            return;
        }
        const std::size_t question = std::min(body.find('?'), body.size());
        const std::size_t hash = std::min(body.find('#'), body.size());
        if (question < hash) parameters(begin + question, begin + hash);
        if (hash < body.size()) parameters(begin + hash, end);
    }

    // A "Name=value&..." block from `begin` (after the URL's '|'); ends at `end`. Names stay.
    void header_block(std::size_t begin, std::size_t end) {
        if (form_ == Form::Strip) {
            parameters(begin - 1, end);
            return;
        }
        for_each_piece(begin, end, [&](std::size_t piece, std::size_t piece_end) {
            const std::size_t eq = text_.substr(piece, piece_end - piece).find('=');
            const std::size_t value = eq == std::string_view::npos ? piece : piece + eq + 1;
            copy_to(value);
            if (piece_end > value) remove_to(piece_end);
        });
    }

    std::string finish() {
        if (!changed_) return std::string(text_);
        copy_to(text_.size());
        return std::move(out_);
    }

private:
    void copy_to(std::size_t end) {
        out_.append(text_.substr(copied_to_, end - copied_to_));
        copied_to_ = end;
    }
    void remove_to(std::size_t end) {
        if (form_ == Form::Mask) out_ += fmt::format("<{} chars redacted>", end - copied_to_);
        copied_to_ = end;
        changed_ = true;
    }

    // Calls `fn(begin, end)` for every '&'-separated piece of [begin, end), empty ones too.
    template <class Fn>
    void for_each_piece(std::size_t begin, std::size_t end, Fn&& fn) {
        for (std::size_t piece = begin; piece <= end;) {
            std::size_t piece_end = text_.find('&', piece);
            if (piece_end == std::string_view::npos || piece_end > end) piece_end = end;
            fn(piece, piece_end);
            piece = piece_end + 1;
        }
    }

    // Strip form: the parameters after the separator at `lead` ('?', '#' or '|') up to `end`
    // without the empty and the secret ones; the separator goes too when none is left.
    void parameters(std::size_t lead, std::size_t end) {
        std::string kept;
        for_each_piece(lead + 1, end, [&](std::size_t piece, std::size_t piece_end) {
            const std::string_view parameter = text_.substr(piece, piece_end - piece);
            if (parameter.empty() || is_secret_name(parameter.substr(0, parameter.find('=')))) return;
            if (!kept.empty()) kept += '&';
            kept += parameter;
        });
        if (!kept.empty() && kept.size() == end - lead - 1) return;  // nothing left out
        copy_to(lead);
        if (!kept.empty()) out_ += text_[lead] + kept;
        remove_to(end);
    }

    std::string_view text_;
    Form form_;
    std::string out_;
    std::size_t copied_to_ = 0;
    bool changed_ = false;
};

// The end of a "Name=value&..." block that starts at `begin`; `begin` when it is none (no '=').
std::size_t header_block_end(std::string_view text, std::size_t begin, bool in_running_text) {
    std::size_t end = begin;
    while (end < text.size() && !(in_running_text && ends_header_block(text[end]))) ++end;
    return text.substr(begin, end - begin).find('=') == std::string_view::npos ? begin : end;
}

}  // namespace

std::string redact_url_credentials(std::string_view text) {
    constexpr std::string_view separator = "://";
    if (text.find(separator) == std::string_view::npos) return std::string(text);
    Redactor redactor(text, Form::Mask);
    std::size_t scan = 0;
    while (true) {
        const std::size_t sep = text.find(separator, scan);
        if (sep == std::string_view::npos) break;
        scan = sep + separator.size();
        if (sep == 0 || !is_scheme_char(text[sep - 1])) continue;
        std::size_t raw_end = scan;
        while (raw_end < text.size() && !ends_url(text[raw_end])) ++raw_end;
        std::size_t body_end = raw_end;
        while (body_end > scan && is_trailing_punctuation(text[body_end - 1])) --body_end;
        redactor.url_body(scan, body_end);
        scan = body_end;
        if (raw_end < text.size() && text[raw_end] == '|') {
            const std::size_t block_end = header_block_end(text, raw_end + 1, true);
            if (block_end > raw_end + 1) {
                redactor.header_block(raw_end + 1, block_end);
                scan = block_end;
            }
        }
    }
    return redactor.finish();
}

std::string strip_url_secrets(std::string_view address) {
    const std::size_t sep = address.find("://");
    if (sep == std::string_view::npos) return std::string(address);
    Redactor redactor(address, Form::Strip);
    // The pipe form "URL|Name=value&...": the URL ends at the '|' when a header block follows.
    std::size_t url_end = address.size();
    if (const std::size_t pipe = address.find('|', sep); pipe != std::string_view::npos &&
                                                         header_block_end(address, pipe + 1, false) > pipe + 1)
        url_end = pipe;
    redactor.url_body(sep + 3, url_end);
    if (url_end < address.size()) redactor.header_block(url_end + 1, address.size());
    return redactor.finish();
}

}  // namespace nuvra::url
