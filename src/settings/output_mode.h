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

// The video pipeline's output packing codes (the order is the code; frame packing, Katanga and
// none come in another order than in OutputMode).
enum class Packing : std::uint8_t {
    Sbs, Tb, Anaglyph, Interleaved, MonoLeft, MonoRight, LeiaSr, SbsFull, None, FramePacked, Katanga, TbFull,
};

// The packing that shows an output mode.
constexpr Packing packing_for_output(OutputMode mode) {
    switch (mode) {
        case OutputMode::Sbs: return Packing::Sbs;
        case OutputMode::Tb: return Packing::Tb;
        case OutputMode::Anaglyph: return Packing::Anaglyph;
        case OutputMode::Interleaved: return Packing::Interleaved;
        case OutputMode::MonoLeft: return Packing::MonoLeft;
        case OutputMode::MonoRight: return Packing::MonoRight;
        case OutputMode::LeiaSr: return Packing::LeiaSr;
        case OutputMode::SbsFull: return Packing::SbsFull;
        case OutputMode::FramePacked: return Packing::FramePacked;
        case OutputMode::Katanga: return Packing::Katanga;
        case OutputMode::None: return Packing::None;
        case OutputMode::TbFull: return Packing::TbFull;
    }
    return Packing::Sbs;
}

}  // namespace nuvra::settings
