// M3U and M3U8, PLS, MPC-HC and PotPlayer DPL lists, and the VLC options they share with XSPF.
#include <limits>
#include <map>

#include "core/ascii.h"
#include "core/utf8.h"
#include "playlist/list_file/internal.h"
#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {
namespace {

using internal::trimmed_lines;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii::iequals(text.substr(0, prefix.size()), prefix);
}

bool is_hls_directive(std::string_view line) {
    return line.starts_with("#EXT-X-TARGETDURATION") || line.starts_with("#EXT-X-STREAM-INF") ||
           line.starts_with("#EXT-X-I-FRAME-STREAM-INF");
}

// (key, value) pairs of an #EXTINF attribute part.
std::vector<std::pair<std::string_view, std::string_view>> extinf_attributes(std::string_view part) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::size_t position = 0;
    while (true) {
        const std::size_t equals = part.find('=', position);
        if (equals == std::string_view::npos) break;
        std::size_t key_end = equals;
        while (key_end > 0 && is_white(part[key_end - 1])) --key_end;
        std::size_t key_start = key_end;
        while (key_start > 0 && !is_white(part[key_start - 1])) --key_start;
        const std::string_view key = part.substr(key_start, key_end - key_start);
        std::size_t value_start = equals + 1;
        std::string_view value;
        if (value_start < part.size() && part[value_start] == '"') {
            const std::size_t close = part.find('"', value_start + 1);
            if (close == std::string_view::npos) {
                pairs.emplace_back(key, part.substr(value_start + 1));
                break;
            }
            value = part.substr(value_start + 1, close - value_start - 1);
            position = close + 1;
        } else {
            std::size_t end = value_start;
            while (end < part.size() && !is_white(part[end])) ++end;
            value = part.substr(value_start, end - value_start);
            position = end;
        }
        pairs.emplace_back(key, value);
    }
    return pairs;
}

void read_extinf(std::string_view rest, ListFileEntry& pending) {
    bool in_quotes = false;
    std::size_t comma = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '"') in_quotes = !in_quotes;
        else if (rest[i] == ',' && !in_quotes) {
            comma = i;
            break;
        }
    }
    const std::string_view attributes = rest.substr(0, comma);
    const std::string_view display = comma == std::string_view::npos ? std::string_view() : utf8::trim(rest.substr(comma + 1));
    std::optional<std::optional<std::string>> tvg_name, referrer, user_agent;
    for (const auto& [key, raw] : extinf_attributes(attributes)) {
        const std::string lower = ascii::to_lower(key);
        auto value = non_empty(utf8::trim(raw));
        if (lower == "tvg-name") tvg_name = std::move(value);
        else if (lower == "http-referrer") referrer = std::move(value);
        else if (lower == "http-user-agent") user_agent = std::move(value);
    }
    if (referrer) pending.referrer = *referrer;
    if (user_agent) pending.user_agent = *user_agent;
    if (!display.empty()) pending.title = std::string(display);
    else if (tvg_name && *tvg_name) pending.title = **tvg_name;
    else pending.title.reset();
}

// The map of the numbered formats; new indexes only while it holds at most kMaxListEntries.
class NumberedEntries {
public:
    ListFileEntry* entry(std::uint32_t index) {
        const auto found = entries_.find(index);
        if (found != entries_.end()) return &found->second;
        if (entries_.size() > kMaxListEntries) return nullptr;
        return &entries_[index];
    }
    std::vector<ListFileEntry> into_list() && {
        std::vector<ListFileEntry> out;
        for (auto& [index, entry] : entries_)
            if (!entry.path.empty()) out.push_back(std::move(entry));
        return out;
    }

private:
    std::map<std::uint32_t, ListFileEntry> entries_;
};

std::optional<std::uint32_t> list_index(std::string_view text) {
    const auto value = internal::parse_unsigned(text, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

void set_numbered_field(NumberedEntries& map, std::string_view index_text, bool is_path, std::string_view value) {
    const auto index = list_index(index_text);
    if (!index) return;
    ListFileEntry* entry = map.entry(*index);
    if (!entry) return;
    if (is_path) entry->path = std::string(value);
    else entry->title = non_empty(value);
}

// "index<sep>key<sep>value" lines of MPC-HC and DPL lists.
std::vector<ListFileEntry> read_separated(std::string_view text, char separator, std::string_view path_key,
                                          std::string_view title_key) {
    NumberedEntries map;
    for (const std::string_view line : trimmed_lines(text)) {
        const std::size_t first = line.find(separator);
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(separator, first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view index = utf8::trim(line.substr(0, first));
        const std::string_view key = utf8::trim(line.substr(first + 1, second - first - 1));
        const std::string_view value = utf8::trim(line.substr(second + 1));
        if (key == path_key) set_numbered_field(map, index, true, value);
        else if (key == title_key) set_numbered_field(map, index, false, value);
    }
    return std::move(map).into_list();
}

void drop_stop_not_after_start(ListFileEntry& entry) {
    if (entry.clip && entry.clip->stop && *entry.clip->stop <= entry.clip->start) entry.clip->stop.reset();
}

}  // namespace

std::optional<std::vector<ListFileEntry>> read_m3u(std::string_view text) {
    std::vector<ListFileEntry> result;
    ListFileEntry pending;
    for (const std::string_view line : trimmed_lines(text)) {
        if (line.empty()) continue;
        if (line.starts_with('#')) {
            if (is_hls_directive(line)) return std::nullopt;
            if (istarts_with(line, "#EXTINF:")) read_extinf(line.substr(8), pending);
            else if (istarts_with(line, "#EXTVLCOPT:")) apply_vlc_option(line.substr(11), pending);
            continue;
        }
        if (result.size() > kMaxListEntries) break;
        pending.path = std::string(line);
        result.push_back(std::move(pending));
        pending = ListFileEntry{};
    }
    return result;
}

std::vector<ListFileEntry> read_pls(std::string_view text) {
    NumberedEntries map;
    for (const std::string_view line : trimmed_lines(text)) {
        if (line.empty() || line.starts_with('#') || line.starts_with(';') || line.starts_with('[')) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = ascii::to_lower(utf8::trim(line.substr(0, equals)));
        const std::string_view value = utf8::trim(line.substr(equals + 1));
        if (key.starts_with("file")) set_numbered_field(map, std::string_view(key).substr(4), true, value);
        else if (key.starts_with("title")) set_numbered_field(map, std::string_view(key).substr(5), false, value);
    }
    return std::move(map).into_list();
}

std::vector<ListFileEntry> read_mpc_list(std::string_view text) { return read_separated(text, ',', "filename", "label"); }

std::vector<ListFileEntry> read_dpl(std::string_view text) { return read_separated(text, '*', "file", "title"); }

void apply_vlc_option(std::string_view option, ListFileEntry& entry) {
    const std::size_t equals = option.find('=');
    if (equals == std::string_view::npos) return;
    const std::string key = ascii::to_lower(utf8::trim(option.substr(0, equals)));
    const std::string_view value = option.substr(equals + 1);
    if (key == "start-time" || key == "stop-time") {
        if (const auto time = parse_clip_seconds(value)) {
            if (!entry.clip) entry.clip = key == "start-time" ? ClipRange{*time, std::nullopt} : ClipRange{{}, *time};
            else if (key == "start-time") entry.clip->start = *time;
            else entry.clip->stop = *time;
        }
    } else if (key == "http-referrer") {
        entry.referrer = non_empty(utf8::trim(value));
    } else if (key == "http-user-agent") {
        entry.user_agent = non_empty(utf8::trim(value));
    }
    drop_stop_not_after_start(entry);
}

std::optional<ClipTime> parse_clip_seconds(std::string_view text) {
    text = utf8::trim(text);
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    auto all_digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (!all_digits(whole) || !all_digits(fraction) || (whole.empty() && fraction.empty())) return std::nullopt;
    ClipTime time;
    if (!whole.empty()) {
        const auto secs = internal::parse_unsigned(whole, std::numeric_limits<std::uint64_t>::max());
        if (!secs) return std::nullopt;
        time.secs = *secs;
    }
    std::uint32_t nanos = 0;
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint32_t>(fraction[i] - '0') : 0);
    time.nanos = nanos;
    return time;
}

}  // namespace nuvra::playlist::list_file
