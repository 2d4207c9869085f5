// How a source carries its two views, as the render loop keeps it while a video plays: the
// correction a stereo re-check verdict makes to the opening verdict, the source-format choices of
// the format menus, and the order in which the two views reach the eyes. Pure functions; render
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nuvra::app::render_loop::view {

// A stereo format packed into one word: bits 0..31 the projection (360 the full-sphere
// equirectangular one), bits 32..39 the layout tag, 40..47 a marker byte, 48..55 a presence byte
// (255: no format), 56..63 zero in the re-check's results.
enum class LayoutTag : std::uint8_t { TwoD = 4, SbsHalf = 5, SbsFull = 6, TbHalf = 7, TbFull = 8, RowInterleaved = 9, Rgbd = 10 };
struct StereoFormatWord {
    std::uint32_t projection = 0;
    std::uint8_t layout = static_cast<std::uint8_t>(LayoutTag::TwoD);  // 0..3: kinds of pre-composited 3D
    std::uint8_t marker = 0;
    std::uint8_t presence = 0;
    std::uint8_t top = 0;
    static StereoFormatWord unpack(std::uint64_t word);
    std::uint64_t pack() const;
};
// The re-check's flat result: TwoD, marker 2, everything else 0.
inline constexpr std::uint64_t kFlatRecheckResult = 2'216'203'124'736ull;

enum class RecheckVerdict : std::uint8_t { SideBySide = 0, TopBottom = 1, Flat = 2, Inconclusive = 3 };
struct RecheckFrame {
    std::uint32_t width = 0, height = 0;
    bool flag = false;  // handed to the half-or-full decision
};
// The format after a re-check verdict. A flat source takes the verdict's layout (half or full by
// the frame's aspect; a full layout whose eye is at least 3840 wide and 2:1 becomes a 360 sphere);
// a verdict against a side-by-side or top-bottom format makes it flat, never the other layout.
std::uint64_t stereo_recheck_decision(std::uint64_t current, RecheckVerdict verdict, const RecheckFrame& frame);

// The source kinds of the format menus.
enum class FormatSourceKind : std::uint8_t { Mvc = 0, MvHevc = 1, EyeTracks = 2, SinglePicture = 3, Embedded3d = 4 };
// The menu's UI text keys in order, "format.2d" first.
std::vector<std::string_view> stereo_format_options(bool short_list, FormatSourceKind kind);

// ---- Eye order ----

struct EyeOrderInputs {
    bool which = false;                   // set: the first entry of each pair applies
    std::array<bool, 2> user_swap{};      // the user's eye swap per mode
    std::array<std::uint8_t, 2> cell{};   // packed 3 x 3 cell per mode: column = code & 3, row = code >> 2
    std::uint8_t forced = 0;              // 1 on, 2 off, else automatic
    std::uint8_t per_source = 0;          // 1 off, 2 on, else automatic
    std::uint8_t layout = 0;              // the source's layout code
    std::uint8_t mode = 0;                // the output arrangement code
};
struct EyeOrder {
    bool reversed = false;  // the order used: decided, then the user's swap on top
    bool decided = false;   // the automatic decision
    bool user_swap = false;
    std::uint8_t cell_column = 0, cell_row = 0;
    bool operator==(const EyeOrder&) const = default;
};
// `override_choice`: the track's stored eye order (255 none, 0 automatic per source, 1 reversed,
// anything else straight); `lock` turns the automatic decision off.
EyeOrder swap_eyes_decision(const EyeOrderInputs& view, std::uint8_t override_choice, bool lock);

}  // namespace nuvra::app::render_loop::view
