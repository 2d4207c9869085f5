// What the window's display can show, and the surface the render loop presents through: the
// display's report normalised into colour facts, its gamut named, and the surface's colour
// mode and format chosen from the facts and what the surface offers. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gpu/surface.h"
#include "native/shell/win32_shell.h"

namespace nuvra::app::render_loop::internal {

struct DisplayColourFacts {
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Primaries {
        Point red, green, blue, white;
        bool operator==(const Primaries&) const = default;
    };
    std::optional<Primaries> primaries;
    std::optional<float> peak, full_frame, black, sdr_white, headroom;
    bool explicit_headroom = false;  // the headroom came from the report itself
    std::optional<std::uint8_t> bits;
    std::optional<bool> hdr_capable;  // none: the display gave no answer
    bool operator==(const DisplayColourFacts&) const = default;
};

// Valid figures only (positive and finite; the black level may be 0). Without a report the
// facts say nothing. `force_sdr`: headroom 1.0 and no HDR capability, whatever the display says.
DisplayColourFacts display_colour_facts(const std::optional<native::shell::DisplayColourReport>& report, bool force_sdr);

// "display color: hdr_capable={} wants_hdr={} peak={} full_frame={} black={} sdr_white={}
// headroom={} gamut={} bits={}" (the gamut's name, or nothing when unknown).
std::string display_colour_line(const DisplayColourFacts& facts);

enum class Gamut : std::uint8_t { Bt709 = 0, DisplayP3 = 1, Bt2020 = 2 };
// The gamut whose primaries the display's match within 0.01, with a D65 white point.
std::optional<Gamut> classify_gamut(const DisplayColourFacts& facts);
std::string_view gamut_name(Gamut gamut);  // "BT.709", "Display P3", "BT.2020"

// The light model of what the surface holds.
struct SurfaceColourMode {
    enum class Kind : std::uint8_t { DisplayReferred, SceneReferred, ExtendedDynamicRange };
    Kind kind = Kind::DisplayReferred;
    float sdr_white_nits = 0;  // SceneReferred
    float headroom = 1;        // SceneReferred, ExtendedDynamicRange
    std::optional<DisplayColourFacts::Primaries> primaries;
    bool operator==(const SurfaceColourMode&) const = default;
};
// "DisplayReferred", "SceneReferred { sdr_white_nits: 200, headroom: 5 }", ...
std::string describe_colour_mode(const SurfaceColourMode& mode);

struct SurfaceChoice {
    SurfaceColourMode mode;
    gpu::SurfaceFormat format;
    bool holds_hdr() const { return format.format == gpu::Format::Rgba16Float; }
    // The UI's white relative to 80 nits: SceneReferred's SDR white / 80, else 1.0.
    float white_scale() const;
    bool operator==(const SurfaceChoice&) const = default;
};
// The float surface (Rgba16Float in extended linear sRGB) when HDR is allowed, the display is
// or may be HDR or deeper than 8 bits, and the surface offers it; else Bgra8Unorm in sRGB, or the
// first offered format; none when the surface offers no format.
std::optional<SurfaceChoice> choose_surface_mode(const DisplayColourFacts& facts,
                                                 std::span<const gpu::SurfaceFormat> offered, bool hdr_allowed);

// sdr_white / 80 when it is positive and finite, else 1.0.
float white_scale_for(std::optional<float> sdr_white_nits);

}  // namespace nuvra::app::render_loop::internal
