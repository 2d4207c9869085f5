#include "app/render_loop/control/texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "i18n/i18n.h"
#include "input/language/language.h"

namespace nuvra::app::render_loop::control {
namespace {

constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 600'000'000;
constexpr std::int64_t kTicksPerHour = 36'000'000'000;
constexpr std::string_view kEllipsis = "\u2026";

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii::to_upper(c);
    return out;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Byte offsets of every character start in `text`, and its length at the end.
std::vector<std::size_t> character_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < text.size();) {
        offsets.push_back(index);
        (void)utf8::next_code_point(text, index);
    }
    offsets.push_back(text.size());
    return offsets;
}

}  // namespace

std::string codec_label(const TrackLabelFacts& track) {
    std::string label = upper(track.codec);
    if (track.detail) label = fmt::format("{} {}", label, *track.detail);
    return label;
}

std::string track_menu_label(const TrackLabelFacts& track) {
    std::string label = codec_label(track);
    if (present(track.language)) label = fmt::format("{} - {}", subtitle_language_label(*track.language), label);
    if (present(track.title)) label += " - " + *track.title;
    else if (track.bit_rate >= 1000) label += fmt::format(" - {} kbps", (track.bit_rate + 500) / 1000);
    if (track.number) label += fmt::format(" ({})", *track.number);
    return label;
}

std::string subtitle_language_label(std::string_view tag) {
    if (const auto language = input::lookup_language(tag)) return std::string(language->native_name);
    return upper(tag);
}

std::string format_time_label(bool is_present, std::int64_t time, bool use_value) {
    if (!use_value) return is_present && time >= kTicksPerHour ? "0:00:00.000" : "0:00.000";
    if (!is_present) return {};
    const std::int64_t start = std::max<std::int64_t>(time, 0);
    // Carried up to the next whole millisecond, saturating at the largest value.
    const std::int64_t d = start > std::numeric_limits<std::int64_t>::max() - 9'999
                               ? std::numeric_limits<std::int64_t>::max()
                               : start + 9'999;
    const std::int64_t hours = d / kTicksPerHour, minutes = d / kTicksPerMinute % 60;
    const std::int64_t seconds = d / kTicksPerSecond % 60, millis = d / kTicksPerMs % 1000;
    if (time < kTicksPerHour && d < kTicksPerHour) return fmt::format("{}:{:02}.{:03}", minutes, seconds, millis);
    return fmt::format("{}:{:02}:{:02}.{:03}", hours, minutes, seconds, millis);
}

std::string trim_decimal(double value) {
    std::string text = fmt::format("{:.1f}", value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string format_convergence_percent(float convergence) {
    const float percent = std::clamp(convergence, -0.2f, 0.2f) * 100.0f;
    return std::fabs(percent) < 1.0f ? fmt::format("{:.2f}%", percent) : fmt::format("{:.1f}%", percent);
}

std::string library_source_label(const LibraryItemFacts& item) {
    std::string label = fmt::format("{} {} \"{}\", {}", item.is_dlna ? "DLNA" : "Jellyfin", item.second_text,
                                    item.first_text, item.is_original_file ? "original file" : "converted stream");
    if (!item.server_path) label += ", file name withheld (3D detected from title, container and frame only)";
    else label += fmt::format(", server path {}", *item.server_path);
    if (item.tag_3d) label += fmt::format(", server 3D tag {}", *item.tag_3d);
    return label;
}

std::vector<std::string_view> short_maker_name(std::string_view maker) {
    static constexpr std::array<std::string_view, 14> kCompanyWords{
        "ag",   "co.",   "ltd",     "inc",     "corp",     "co.,",     "ltd.",
        "inc.", "gmbh",  "corp.",   "company", "imaging",  "company,", "corporation"};
    std::vector<std::string_view> kept;
    std::size_t index = 0;
    while (index < maker.size()) {
        std::size_t next = index;
        if (utf8::is_white_space(utf8::next_code_point(maker, next))) {
            index = next;
            continue;
        }
        std::size_t end = index;
        while (end < maker.size()) {
            next = end;
            if (utf8::is_white_space(utf8::next_code_point(maker, next))) break;
            end = next;
        }
        const std::string_view word = maker.substr(index, end - index);
        const std::string lower = ascii::to_lower(word);
        if (std::find(kCompanyWords.begin(), kCompanyWords.end(), lower) != kCompanyWords.end()) break;
        kept.push_back(word);
        index = end;
    }
    return kept;
}

std::string time_range_text(const TimeRange& range) {
    const auto seconds = [](std::uint64_t s, std::uint32_t ns) { return static_cast<double>(s) + ns / 1e9; };
    std::string text = fmt::format("{:.3f} s - ", seconds(range.start_secs, range.start_nanos));
    if (!range.end) return text + "end";
    return text + fmt::format("{:.3f} s", seconds(range.end->first, range.end->second));
}

std::string_view keep_awake_name(KeepAwakeLevel level) {
    switch (level) {
        case KeepAwakeLevel::Off: return "Off";
        case KeepAwakeLevel::System: return "System";
        case KeepAwakeLevel::SystemAndDisplay: return "SystemAndDisplay";
    }
    return "Off";
}

std::string_view language_setting_code(std::uint8_t setting) {
    if (setting < 1 || setting > i18n::kLanguageCount) return "auto";
    return i18n::language_info(static_cast<std::uint8_t>(setting - 1)).tag;
}

std::string_view preferred_language_code(std::uint8_t setting) {
    const std::string_view code = language_setting_code(setting);
    if (code != "auto") return code;
    return i18n::language_info(i18n::select_ui_language()).tag;
}

std::string ellipsize_to_width(const MeasureText& measure, std::string_view text, float width, std::size_t tail) {
    if (width <= 0) return {};
    const auto fits = [&](std::string_view candidate) { return measure(candidate) <= width; };
    if (fits(text)) return std::string(text);
    const std::vector<std::size_t> at = character_offsets(text);
    const std::size_t n = at.size() - 1;
    const std::size_t h = tail >= n ? 0 : n - tail;
    const std::string_view tail_text = text.substr(at[h]);
    const auto with_head = [&](std::size_t count) {
        return std::string(text.substr(0, at[count])).append(kEllipsis).append(tail_text);
    };
    std::size_t lo = 0, hi = h;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(with_head(mid))) lo = mid;
        else hi = mid - 1;
    }
    if (std::string candidate = with_head(lo); fits(candidate)) return candidate;
    // Even "…" and the whole tail are too wide: drop characters from the tail's front.
    for (std::size_t first = h + 1; first < n; ++first) {
        std::string candidate = std::string(kEllipsis).append(text.substr(at[first]));
        if (fits(candidate)) return candidate;
    }
    return std::string(kEllipsis);
}

}  // namespace nuvra::app::render_loop::control
