// libFuzzer target: any bytes as a scene file of one of the splat formats, the first byte picking
// the reader (the RAD budget taken from the second).
#include <cstddef>
#include <cstdint>
#include <span>

#include "video/splat/ksplat/ksplat.h"
#include "video/splat/licht/licht.h"
#include "video/splat/ply/ply.h"
#include "video/splat/psht/psht.h"
#include "video/splat/rad/rad.h"
#include "video/splat/sog/sog.h"
#include "video/splat/spx/spx.h"
#include "video/splat/spz/spz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::video::splat;
    if (size < 2) return 0;
    const std::span<const std::uint8_t> file(data + 2, size - 2);
    switch (data[0] % 8) {
    case 0: (void)ply::read_ply_splats(file); break;
    case 1: (void)spz::read_spz(file); break;
    case 2: (void)ksplat::read_ksplat(file); break;
    case 3: (void)licht::read_licht(file); break;
    case 4: (void)rad::read_rad(file, data[1]); break;
    case 5: (void)spx::read_spx(file); break;
    case 6: (void)psht::read_psht(file); break;
    case 7: {
        sog::SogMembers members;
        members["meta.json"].assign(file.begin(), file.end());
        members["means_l.webp"].assign(file.begin(), file.end());
        (void)sog::read_sog(members);
        break;
    }
    }
    return 0;
}
