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

constexpr MediaTime kLastLine = std::chrono::seconds(6);  // how long the last line shows

struct LrcEntry {
    MediaTime time;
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
std::vector<MediaTime> read_tags(std::string_view& line, MediaTime& offset) {
    std::vector<MediaTime> times;
    while (line.starts_with('[')) {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) break;
        const std::string_view inside = line.substr(1, close - 1);
        if (const auto t = parse_lrc_time(inside)) {
            times.push_back(*t);
        } else if (inside.starts_with("offset:")) {
            const std::int64_t ms = text::parse_i64(utf8::trim(inside.substr(7))).value_or(0);
            const __int128 ticks = static_cast<__int128>(ms) * 10'000;
            offset = ticks > MediaTime::max().count()   ? MediaTime::max()
                     : ticks < MediaTime::min().count() ? MediaTime::min()
                                                        : MediaTime(static_cast<std::int64_t>(ticks));
        }
        line = utf8::trim_start(line.substr(close + 1));
    }
    return times;
}

}  // namespace

std::optional<MediaTime> parse_lrc_time(std::string_view inside) {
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
    const double ticks = std::round((static_cast<double>(*minutes) * 60.0 + seconds) * kMediaTicksPerSecond);
    if (!(ticks < 9.2233720368547758e18)) return MediaTime::max();
    return MediaTime(static_cast<std::int64_t>(ticks));
}

std::optional<std::vector<Cue>> parse_lrc(std::string_view input) {
    while (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    std::vector<LrcEntry> entries;
    MediaTime offset{};
    for (std::string_view line : text::split(input, '\n')) {
        line = utf8::trim(line);
        if (line.empty()) continue;
        const std::vector<MediaTime> times = read_tags(line, offset);
        if (times.empty()) continue;
        const std::string words = line_text(line);
        for (MediaTime t : times) entries.push_back({t, words});
    }
    if (entries.empty()) return std::nullopt;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LrcEntry& a, const LrcEntry& b) { return a.time < b.time; });
    for (LrcEntry& e : entries) e.time = MediaTime(std::max<std::int64_t>(text::saturating_sub(e.time.count(), offset.count()), 0));
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.empty()) continue;
        const MediaTime start = entries[i].time;
        const MediaTime end = i + 1 < entries.size() ? entries[i + 1].time
                                                     : MediaTime(text::saturating_add(start.count(), kLastLine.count()));
        if (start >= end) continue;
        Cue cue = cue_from_plain_text(entries[i].text);
        cue.start = start;
        cue.end = end;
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
