// LRC lyrics: timed lines of an ".lrc" file or of a lyrics metadata tag into text cues.
// Pure functions; parsing never fails. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "subtitle/cue.h"

namespace nuvra::subtitle::lyrics {

// Cues of the timed lines, each shown until the next timed line (the last for 6 s); absent when
// no line carries a time tag. "[offset:ms]" moves every line earlier by that many milliseconds.
std::optional<std::vector<Cue>> parse_lrc(std::string_view text);

// The time inside "[mm:ss.xx]" or "<mm:ss.xx>" ("m:s:f" and "m:s" forms too).
std::optional<MediaTime> parse_lrc_time(std::string_view inside);

// One FFmpeg metadata dictionary as its (key, value) pairs in dictionary order.
using MetadataTags = std::vector<std::pair<std::string, std::string>>;

struct EmbeddedLyrics {
    std::optional<std::string> language;  // two-letter code from the tag's "-xxx" suffix
    std::vector<Cue> cues;
};

// The first "lyrics*" or "unsyncedlyrics*" tag with timed lines, searching the container's tags
// first and then each audio stream's, in the order given.
std::optional<EmbeddedLyrics> find_embedded_lyrics(const std::vector<MetadataTags>& dictionaries);

}  // namespace nuvra::subtitle::lyrics
