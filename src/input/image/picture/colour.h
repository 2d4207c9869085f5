// The colour description every still picture travels with (primaries, transfer, matrix, range,
// content light level: the record video frames use too), the curves that linearise its
// transfers, and the reading of an embedded ICC profile into it. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ffmpeg_util/colour.h"

namespace nuvra::input::image {

using ffmpeg_util::ColourDescription;
using ffmpeg_util::LightLevels;
namespace colour_code = ffmpeg_util::colour_code;

// A picture without a usable profile: no light level, scale 1.0, full range, BT.709 matrix and
// primaries, sRGB transfer.
ColourDescription default_still_colour();

// A code value x in 0..1 in linear light, in double precision, by transfer code: 0 and 1 the
// sRGB curve, 2 gamma 2.2, 3 and 4 unchanged, 5 PQ with 1.0 standing for 100 cd/m2, 6 the HLG
// inverse OETF. Other codes: unchanged.
double linearise(std::uint8_t transfer, double x);

// The description an RGB display profile gives: primaries recognised from its colorants (adapted
// from the profile's white to D65 with Bradford, each of the six chromaticities within 0.001 of
// a known set) and a transfer from its red curve (a 'curv' gamma or 'para' type 0 gamma from 2.1
// to 2.3 is gamma 2.2; 'para' types 3 and 4 are sRGB). None when the profile is malformed, not
// RGB, or either is not recognised.
std::optional<ColourDescription> icc_colour_description(std::span<const std::uint8_t> profile);

// Whether an OpenEXR channel counts for the sample depth. `colour_only`: only the one-character
// names "R", "G", "B" and "Y"; otherwise every name but "A" (an empty one too). Case-sensitive.
bool exr_channel_filter(bool colour_only, std::string_view name);

}  // namespace nuvra::input::image
