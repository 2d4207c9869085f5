#include "subtitle/lyrics/lyrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/language/language.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::lyrics {
namespace {

constexpr std::int64_t kLastLineTicks = 60'000'000;  // the last line shows for 6 s

struct LrcEntry {
    std::int64_t time_100ns;
    std::string text;
};

// Unsigned decimal digits with an optional "+", as a double (which keeps long fractions exact
// enough for tick precision).
std::optional<double> unsigned_decimal(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (!ascii::is_digits(s)) return std::nullopt;
    return text::parse_f64(s);
}

// Removes "<time>" word timings; other "<...>" stay. Then collapses runs of white space.
std::string line_text(std::string_view rest) {
    std::string kept;
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t open = rest.find('<', i);
        const std::size_t close = open == std::string_view::npos ? open : rest.find('>', open + 1);
        if (close == std::string_view::npos) {
            kept.append(rest.substr(i));
            break;
        }
        kept.append(rest.substr(i, open - i));
        if (!parse_lrc_time(rest.substr(open + 1, close - open - 1))) kept.append(rest.substr(open, close - open + 1));
        i = close + 1;
    }
    std::string joined;
    for (std::string_view word : text::split_whitespace(kept)) {
        if (!joined.empty()) joined += ' ';
        joined.append(word);
    }
    return joined;
}

// Reads the tags at the front of one trimmed line; returns its times and leaves the rest in `line`.
std::vector<std::int64_t> read_tags(std::string_view& line, std::int64_t& offset_100ns) {
    std::vector<std::int64_t> times;
    while (line.starts_with('[')) {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) break;
        const std::string_view inside = line.substr(1, close - 1);
        if (const auto t = parse_lrc_time(inside)) {
            times.push_back(*t);
        } else if (inside.starts_with("offset:")) {
            const std::int64_t ms = text::parse_i64(utf8::trim(inside.substr(7))).value_or(0);
            const __int128 ticks = static_cast<__int128>(ms) * 10'000;
            offset_100ns = ticks > std::numeric_limits<std::int64_t>::max()   ? std::numeric_limits<std::int64_t>::max()
                           : ticks < std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::min()
                                                                               : static_cast<std::int64_t>(ticks);
        }
        line = utf8::trim_start(line.substr(close + 1));
    }
    return times;
}

}  // namespace

std::optional<std::int64_t> parse_lrc_time(std::string_view inside) {
    const std::size_t colon = inside.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto minutes = text::parse_u32(utf8::trim(inside.substr(0, colon)));
    if (!minutes) return std::nullopt;
    const std::string_view rest = inside.substr(colon + 1);
    double seconds;
    if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
        const auto s = unsigned_decimal(rest.substr(0, second));
        const std::string_view fraction_text = rest.substr(second + 1);
        const auto f = unsigned_decimal(fraction_text);
        if (!s || !f) return std::nullopt;
        seconds = *s + *f / std::pow(10.0, static_cast<double>(fraction_text.size()));
    } else {
        const auto s = text::parse_f64(utf8::trim(rest));
        if (!s || !std::isfinite(*s) || *s < 0) return std::nullopt;
        seconds = *s;
    }
    const double ticks = std::round((static_cast<double>(*minutes) * 60.0 + seconds) * 10'000'000.0);
    if (!(ticks < 9.2233720368547758e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ticks);
}

std::optional<std::vector<Cue>> parse_lrc(std::string_view input) {
    while (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    std::vector<LrcEntry> entries;
    std::int64_t offset = 0;
    for (std::string_view line : text::split(input, '\n')) {
        line = utf8::trim(line);
        if (line.empty()) continue;
        const std::vector<std::int64_t> times = read_tags(line, offset);
        if (times.empty()) continue;
        const std::string words = line_text(line);
        for (std::int64_t t : times) entries.push_back({t, words});
    }
    if (entries.empty()) return std::nullopt;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LrcEntry& a, const LrcEntry& b) { return a.time_100ns < b.time_100ns; });
    for (LrcEntry& e : entries) e.time_100ns = std::max<std::int64_t>(text::saturating_sub(e.time_100ns, offset), 0);
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.empty()) continue;
        const std::int64_t start = entries[i].time_100ns;
        const std::int64_t end = i + 1 < entries.size() ? entries[i + 1].time_100ns
                                                        : text::saturating_add(start, kLastLineTicks);
        if (start >= end) continue;
        Cue cue = cue_from_plain_text(entries[i].text);
        cue.start_100ns = start;
        cue.end_100ns = end;
        cues.push_back(std::move(cue));
    }
    return cues;
}

std::optional<EmbeddedLyrics> find_embedded_lyrics(const std::vector<MetadataTags>& dictionaries) {
    for (const MetadataTags& tags : dictionaries) {
        for (const auto& [key, value] : tags) {
            const std::string lower = ascii::to_lower(key);
            if (!lower.starts_with("lyrics") && !lower.starts_with("unsyncedlyrics")) continue;
            auto cues = parse_lrc(value);
            if (!cues) continue;
            EmbeddedLyrics found{std::nullopt, std::move(*cues)};
            if (const std::size_t dash = key.find('-'); dash != std::string::npos) {
                if (const auto lang = input::lookup_language(std::string_view(key).substr(dash + 1)))
                    found.language = std::string(lang->code);
            }
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace nuvra::subtitle::lyrics
