// A picture with a gain map finished as a still: the HDR rendition rebuilt in linear light
// (half-float copy) with the untouched SDR picture beside it as the 8-bit copy, so that an SDR
// display shows the base exactly as stored. Blocks; one scoped worker per processor.
#pragma once

#include <cstdint>

#include "input/image/gain_map/metadata.h"
#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// `base` in any layout, not yet upright; `map` 8-bit RGB (a grey map expanded to three equal
// channels). Errors: those of fit_and_keep_original.
ImageResult<DecodedStill> apply_gain_map(Picture base, const Picture& map, const GainMapParams& params,
                                         PictureOrientation orientation, std::uint32_t fit_limit,
                                         const ColourDescription& colour);

}  // namespace nuvra::input::image
