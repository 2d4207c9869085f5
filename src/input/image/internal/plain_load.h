// The load of a picture in one of the generic decoder's formats (JPEG, PNG, TIFF, OpenEXR,
// Radiance HDR): the rows road for large pictures of plain files, else the whole decode.
#pragma once

#include <cstdint>
#include <filesystem>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

ImageResult<DecodedStill> load_plain_still(const std::filesystem::path& path, std::uint32_t fit_limit);

}  // namespace nuvra::input::image
