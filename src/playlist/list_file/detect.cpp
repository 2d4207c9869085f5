// Which list format a text is, and the text helpers every reader shares.
#include <charconv>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/xml.h"
#include "logging/logging.h"
#include "playlist/list_file/internal.h"
#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {
namespace {

constexpr const char* kLogTarget = "nuvra::playlist";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Leading Unicode white space and byte-order marks (U+FEFF) removed.
std::string_view skip_leading_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = utf8::next_code_point(text, next);
        if (!utf8::is_white_space(c) && c != 0xFEFF) break;
        i = next;
    }
    return text.substr(i);
}

bool is_track_number(std::string_view word) { return internal::parse_unsigned(word, 255).has_value(); }

// Both a FILE line and a TRACK line with a track number and a type: a cue sheet.
bool looks_like_cue_sheet(std::string_view text) {
    bool has_file = false, has_track = false;
    for (const std::string_view line : internal::lf_lines(text)) {
        if (keyword_rest(line, "FILE")) has_file = true;
        if (const auto rest = keyword_rest(line, "TRACK")) {
            const std::size_t end = rest->find_first_of(" \t");
            if (end != std::string_view::npos && is_track_number(rest->substr(0, end)) &&
                !ascii::trim(rest->substr(end)).empty())
                has_track = true;
        }
        if (has_file && has_track) return true;
    }
    return false;
}

// The local name of the first element, ASCII lower-cased; nothing on a read error.
std::optional<std::string> root_element_name(std::string_view text) {
    xml::Tokenizer tokenizer(text);
    xml::Event event;
    xml::Error error;
    while (tokenizer.next(event, error)) {
        if (event.kind == xml::Event::Kind::End) return std::nullopt;
        if (event.kind == xml::Event::Kind::StartTag || event.kind == xml::Event::Kind::EmptyTag) {
            std::string_view name = event.name;
            if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            return ascii::to_lower(name);
        }
    }
    return std::nullopt;
}

std::vector<ListFileEntry> read_xml_list(std::string_view text) {
    const auto root = root_element_name(text);
    if (!root) return {};
    if (*root == "playlist") return read_xspf(text);
    if (*root == "asx") return read_asx(text);
    if (*root == "smil") return read_smil(text);
    return {};
}

std::optional<std::vector<ListFileEntry>> read_by_format(std::string_view text) {
    const std::string_view trimmed = skip_leading_space(text);
    if (trimmed.size() >= 10 && ascii::iequals(trimmed.substr(0, 10), "[playlist]")) return read_pls(trimmed);
    if (trimmed.starts_with("MPCPLAYLIST")) return read_mpc_list(trimmed);
    if (trimmed.starts_with("DAUMPLAYLIST")) return read_dpl(trimmed);
    if (looks_like_cue_sheet(trimmed)) return read_cue(parse_cue_sheet(trimmed), false);
    if (!trimmed.starts_with('<')) return read_m3u(trimmed);
    return read_xml_list(trimmed);
}

}  // namespace

namespace internal {

std::vector<std::string_view> trimmed_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(utf8::trim(text.substr(start, i - start)));
        start = i + 1;
    }
    return lines;
}

std::vector<std::string_view> lf_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(utf8::trim(line));
        start = end + 1;
    }
    return lines;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<std::string> trimmed_text(std::string_view text) {
    const std::string_view trimmed = utf8::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace internal

std::optional<std::vector<ListFileEntry>> detect_list_file(std::string_view text) {
    auto entries = read_by_format(text);
    if (entries) limit_list_entries(*entries);
    return entries;
}

void limit_list_entries(std::vector<ListFileEntry>& entries) {
    if (entries.size() <= kMaxListEntries) return;
    NUVRA_LOG_WARN(kLogTarget, "playlist file has more than 1000000 entries; the rest is left out");
    entries.resize(kMaxListEntries);
}

std::optional<std::string_view> keyword_rest(std::string_view line, std::string_view keyword) {
    if (line.size() <= keyword.size() || !ascii::iequals(line.substr(0, keyword.size()), keyword)) return std::nullopt;
    const char next = line[keyword.size()];
    if (next != ' ' && next != '\t') return std::nullopt;
    return utf8::trim_start(line.substr(keyword.size() + 1));
}

bool has_url_scheme(std::string_view text) {
    const std::size_t p = text.find("://");
    if (p == std::string_view::npos || p < 2 || !is_ascii_letter(text[0])) return false;
    for (std::size_t i = 1; i < p; ++i) {
        const char c = text[i];
        if (!is_ascii_letter(c) && !ascii::is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (text.size() - i < 3) return std::nullopt;
        const int high = ascii::hex_digit(text[i + 1]), low = ascii::hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

}  // namespace nuvra::playlist::list_file
