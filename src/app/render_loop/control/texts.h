// Texts the render loop, the UI pass and the panels build from small records: track and time
// labels, names of library items and camera makers, numbers and time ranges for logs, the
// language code behind a language setting, and the middle ellipsis that fits a name into a width.
// Each text is exact. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::app::render_loop::control {

// ---- Tracks and times ----

struct TrackLabelFacts {
    std::string codec;                  // as the media layer names it ("aac")
    std::optional<std::string> detail;  // a profile or similar
    std::optional<std::string> language;  // a tag ("de", "ger"); empty counts as absent
    std::optional<std::string> title;     // empty counts as absent
    std::uint32_t bit_rate = 0;           // bits per second; 0 when not reported
    std::optional<std::uint64_t> number;
};

// The codec upper-cased, then " " and the detail when there is one ("AAC LC").
std::string codec_label(const TrackLabelFacts& track);
// "Deutsch - AAC - 128 kbps (2)": language, codec, then the title or else the bit rate, then the
// number.
std::string track_menu_label(const TrackLabelFacts& track);
// The language's own name when the tag is known, else the tag upper-cased.
std::string subtitle_language_label(std::string_view tag);
// "M:SS.mmm", from an hour on "H:MM:SS.mmm"; the time (100-ns units, negative as 0) is carried up
// to the next whole millisecond. Without `use_value` the zero time in the shape the value would
// have; without `present` (and with `use_value`) the empty text.
std::string format_time_label(bool present, std::int64_t time, bool use_value);

// ---- Numbers and log texts ----

// One decimal, trailing zeros and a trailing point dropped: 2.0 "2", 2.5 "2.5", 0.04 "0".
std::string trim_decimal(double value);
// A convergence (clamped to -0.2..0.2) as a percent: two decimals below 1 %, else one ("1.5%").
std::string format_convergence_percent(float convergence);

// A media-server item as the logs describe it when it is opened.
struct LibraryItemFacts {
    std::string first_text;   // the item's name
    std::string second_text;  // the server's name
    std::optional<std::string> server_path;
    std::optional<std::string> tag_3d;  // the server's own 3D tag
    bool is_dlna = false;               // else Jellyfin
    bool is_original_file = false;      // else a converted stream
};
std::string library_source_label(const LibraryItemFacts& item);

// The words of a camera maker's name to show: those before the first company word ("Inc.",
// "Corporation", "Imaging", ...), compared in lower case. "Nikon Corporation" gives "Nikon".
std::vector<std::string_view> short_maker_name(std::string_view maker);

struct TimeRange {
    std::uint64_t start_secs = 0;
    std::uint32_t start_nanos = 0;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> end;  // seconds, nanoseconds
};
// "1.500 s - end", "1.500 s - 2.250 s".
std::string time_range_text(const TimeRange& range);

// How much the system is kept awake while the program runs.
enum class KeepAwakeLevel : std::uint8_t { Off, System, SystemAndDisplay };
std::string_view keep_awake_name(KeepAwakeLevel level);

inline constexpr std::string_view kImageAnalysisUnavailable =
    "Image analysis is unavailable - its worker thread could not be started";

// ---- Languages ----

// "en", "de", "fr", "es", "pt", "zh-Hans", "zh-Hant", "ko", "ja" for the settings 1 to 9; "auto"
// for any other value.
std::string_view language_setting_code(std::uint8_t setting);
// As `language_setting_code`, with "auto" resolved to the language of the system locale.
std::string_view preferred_language_code(std::uint8_t setting);

// ---- Fitting a text into a width ----

// The width of a text in logical pixels, as the UI measures it at one font size.
using MeasureText = std::function<float(std::string_view)>;

// `text` shortened in the middle to fit `width`: as much of its beginning as fits, "…", then its
// last `tail` characters (Unicode scalar values), dropping characters from the front of the tail
// only when even "…" and the whole tail do not fit. Empty for a width of 0 or less; "…" alone
// when nothing else fits. A text that fits comes back unchanged.
std::string ellipsize_to_width(const MeasureText& measure, std::string_view text, float width, std::size_t tail);

}  // namespace nuvra::app::render_loop::control
