// Stereo pictures stored as two encoded pictures, one per eye: the eye a file name names
// (beach_left.jpg and beach_right.jpg), the partner file of such a name, and the composition of
// two encoded pictures into one side-by-side still.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

enum class Eye : std::uint8_t { Left, Right };

struct EyeSuffix {
    std::string_view stem;    // everything before the suffix, the separator included
    std::string_view suffix;  // the suffix as written ("LEFT", "Right", "l")
    Eye eye = Eye::Left;
};

// The eye suffix of a file stem: "left", "right", "l" or "r" in any letter case after a space,
// "-", "." or "_"; nothing otherwise.
std::optional<EyeSuffix> stereo_pair_eye_from_name(std::string_view stem);

// The other file of a two-file pair: the stem with the eye token replaced by the other eye's
// (in the token's letter case) and the same extension, in the same folder. Nothing when the name
// holds no eye suffix.
struct PairPartner {
    std::filesystem::path path;
    Eye eye_of_picked = Eye::Left;
};
std::optional<PairPartner> stereo_pair_partner(const std::filesystem::path& picked);

// The two pictures side by side within fit_limit (half of it per eye in width), the second on
// the left when `second_is_left`; the main picture's colour and sample depth. Views of different
// sizes are brought to a common size unless `strict`, which makes them an error. Errors name
// "main decode" or "second decode".
ImageResult<DecodedStill> decode_stereo_pair(std::span<const std::uint8_t> main_bytes,
                                             std::span<const std::uint8_t> second_bytes, bool second_is_left,
                                             std::uint32_t fit_limit, bool strict);

}  // namespace nuvra::input::image
