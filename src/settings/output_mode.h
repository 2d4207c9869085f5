// How the stereo picture leaves the program on a desktop display. One enum for the settings, the
// window side, the render loop and the video pipeline; its underlying values are the one-byte code
// of the output mode. The eyes' arrangement in the output picture is derived from it here.
#pragma once

#include <cstdint>
#include <optional>

namespace nuvra::settings {

// Written in the settings file as "sbs", "tb", "anaglyph", "interleaved", "mono-left",
// "mono-right", "leia-sr", "sbs-full", "frame-packed", "katanga", "none", "tb-full".
enum class OutputMode : std::uint8_t {
    Sbs = 0, Tb = 1, Anaglyph = 2, Interleaved = 3, MonoLeft = 4, MonoRight = 5, LeiaSr = 6, SbsFull = 7,
    FramePacked = 8, Katanga = 9, None = 10, TbFull = 11,
};

// How an output mode lays the two eyes into the presented picture. `packing_of` derives it from
// the output mode; the video pipeline and the render loop read the eyes' arrangement only from it.
struct Packing {
    // The output pass's arrangement of the eyes, in the order of its shader variants.
    enum class Layout : std::uint8_t { SideBySide, TopBottom, Anaglyph, Interleaved, OneEye };
    // Each eye's share of the output picture.
    enum class EyeShare : std::uint8_t {
        Whole,
        HalfWidth,
        HalfHeight,
        FramePacked,  // 24/49 of the height: the frame-packing transport's eye (1080 of 2205 lines)
    };
    enum class Eye : std::uint8_t { Left, Right };

    Layout layout = Layout::SideBySide;
    EyeShare eye_share = EyeShare::Whole;
    std::optional<Eye> only_eye;  // the one eye a mono mode draws; none: both

    // Whether eye `eye` (0 left, 1 right) is drawn at all.
    constexpr bool draws_eye(int eye) const { return !only_eye || (eye == 1) == (*only_eye == Eye::Right); }
    bool operator==(const Packing&) const = default;
};

constexpr Packing packing_of(OutputMode mode) {
    using L = Packing::Layout;
    using S = Packing::EyeShare;
    switch (mode) {
        case OutputMode::Sbs: return {L::SideBySide, S::Whole, std::nullopt};
        case OutputMode::Tb: return {L::TopBottom, S::Whole, std::nullopt};
        case OutputMode::Anaglyph: return {L::Anaglyph, S::Whole, std::nullopt};
        case OutputMode::Interleaved: return {L::Interleaved, S::Whole, std::nullopt};
        case OutputMode::MonoLeft: return {L::OneEye, S::Whole, Packing::Eye::Left};
        case OutputMode::MonoRight: return {L::OneEye, S::Whole, Packing::Eye::Right};
        case OutputMode::LeiaSr: return {L::SideBySide, S::Whole, std::nullopt};  // handed to the SR runtime
        case OutputMode::SbsFull: return {L::SideBySide, S::HalfWidth, std::nullopt};
        case OutputMode::FramePacked: return {L::TopBottom, S::FramePacked, std::nullopt};
        case OutputMode::Katanga: return {L::SideBySide, S::HalfWidth, std::nullopt};  // the shared ring's frame
        case OutputMode::None: return {L::OneEye, S::Whole, std::nullopt};
        case OutputMode::TbFull: return {L::TopBottom, S::HalfHeight, std::nullopt};
    }
    return {};
}

}  // namespace nuvra::settings
