// Colour-anaglyph verification from pixels: in an anaglyph one colour channel carries one view and
// the other two carry the other, so the edges of the lone channel are displaced horizontally, by a
// depth-dependent amount, against both others, which stay aligned with each other. Lateral
// chromatic aberration (small shifts that follow the side of the picture) is told apart.
// A pure function; any thread may call it, several at once.
#pragma once

#include <cstdint>
#include <string>

#include "detection/stereo_pixel_verify.h"

namespace nuvra::detection {

enum class AnaglyphFamily : std::uint8_t {
    RedCyan,       // red alone; green and blue paired
    GreenMagenta,  // green alone; red and blue paired
    BlueYellow,    // blue alone; red and green paired
};

struct AnaglyphVerdict {
    enum class Kind : std::uint8_t { Confirmed, Refuted, Inconclusive };
    Kind kind = Kind::Inconclusive;
    AnaglyphFamily family = AnaglyphFamily::RedCyan;  // confirmed only
    std::uint32_t moved_tiles = 0;     // confirmed: windows whose channels moved as an anaglyph's do
    std::uint32_t textured_tiles = 0;  // confirmed: windows textured in every channel judged

    // "Confirmed { family: RedCyan, moved_tiles: 12, textured_tiles: 40 }", "Refuted", "Inconclusive"
    std::string debug_text() const;
    bool operator==(const AnaglyphVerdict&) const = default;
};

// Checks a packed RGBA picture (PixelSource::rgba8). Invalid input and pictures too small for the
// search windows are Inconclusive without a log event; otherwise one information event
// "anaglyph verify: ..." lists the tallies and the verdict. Refuted means colourful and well
// textured, yet without the anaglyph pattern.
AnaglyphVerdict verify_anaglyph_pixels(const PixelSource& picture);

}  // namespace nuvra::detection
