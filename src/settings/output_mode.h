// How the stereo picture leaves the program on a desktop display. One enum for the settings, the
// window side and the render loop; its underlying values are the one-byte code that the window
// side keeps in its atomics.
#pragma once

#include <cstdint>

namespace nuvra::settings {

// Written in the settings file as "sbs", "tb", "anaglyph", "interleaved", "mono-left",
// "mono-right", "leia-sr", "sbs-full", "frame-packed", "katanga", "none", "tb-full".
enum class OutputMode : std::uint8_t {
    Sbs = 0, Tb = 1, Anaglyph = 2, Interleaved = 3, MonoLeft = 4, MonoRight = 5, LeiaSr = 6, SbsFull = 7,
    FramePacked = 8, Katanga = 9, None = 10, TbFull = 11,
};

}  // namespace nuvra::settings
