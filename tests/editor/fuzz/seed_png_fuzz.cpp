// libFuzzer target: any bytes as a brush's seed PNG; a seed that reads is written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "editor/mask_raster/mask_raster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto raster = nuvra::editor::mask_raster::decode_seed_png(std::span(data, size));
    if (!raster) return 0;
    const auto png = nuvra::editor::mask_raster::encode_seed_png(*raster);
    if (!png) std::abort();
    const auto again = nuvra::editor::mask_raster::decode_seed_png(*png);
    if (!again || again->texels != raster->texels) std::abort();
    return 0;
}
