// Clean-up of the texts that photo metadata carries (camera and lens names, titles, places), shared
// by the photo facts readers. Pure function; any thread. The XMP GPS coordinate parser is in
// input/photo_meta/photo_probes.h (parse_gps_coordinate).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::input::photo_meta {

inline constexpr std::size_t kLongestMetaText = 200;  // characters (Unicode scalar values)

// `text` split at white space and control characters, the pieces joined with single spaces and
// cut after 200 characters; nothing when no piece is left. Invalid UTF-8 reads as U+FFFD.
std::optional<std::string> clean_meta_text(std::string_view text);

}  // namespace nuvra::input::photo_meta
