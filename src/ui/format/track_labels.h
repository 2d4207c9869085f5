// Track labels of the audio and subtitle menus and the export dialog: a track's codec, detail,
// language, title, bit rate and number as one short text, and a language tag as a display name.
// Each text is exact. Pure functions over the built-in language table; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::ui {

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

}  // namespace nuvra::ui
