// libFuzzer target: any bytes as a scene file of one of the splat formats, the first byte picking
// the reader (or the zip and compressed-block decoders) (the RAD budget taken from the second).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <span>

#include "input/archive/zip_memory.h"
#include "video/splat/gltf/gltf.h"
#include "video/splat/ksplat/ksplat.h"
#include "video/splat/licht/licht.h"
#include "video/splat/open/open.h"
#include "video/splat/ply/ply.h"
#include "video/splat/psht/psht.h"
#include "video/splat/rad/rad.h"
#include "video/splat/sog/sog.h"
#include "video/splat/spx/spx.h"
#include "video/splat/spz/spz.h"
#include "video/splat/usd/usd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::video::splat;
    if (size < 2) return 0;
    const std::span<const std::uint8_t> file(data + 2, size - 2);
    switch (data[0] % 14) {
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
    case 8: (void)gltf::read_gltf_splats(file); break;
    // A folder that does not exist: arcs to files find nothing to read.
    case 9: (void)usd::read_usd_splats(file, "/nonexistent-nuvra-fuzz/scene.usda"); break;
    case 10: (void)usd::decompress_chunked(file, 1u << 20, "fuzz"); break;
    case 11: (void)nuvra::input::archive::read_zip_directory(file, 1u << 20); break;
    case 12: {
        // Crate files behind their magic, so that the input reaches the sections.
        std::vector<std::uint8_t> crate{'P', 'X', 'R', '-', 'U', 'S', 'D', 'C'};
        crate.insert(crate.end(), file.begin(), file.end());
        (void)usd::read_usd_layer(crate);
        break;
    }
    case 13: {
        // The format test over the head, then the raw .splat records.
        const auto head = file.first(std::min<std::size_t>(file.size(), 4096));
        (void)detect_splat_format(head, file.size(), (data[1] & 1) ? std::optional<std::string_view>("splat") : std::nullopt);
        (void)read_dot_splat(file);
        break;
    }
    }
    return 0;
}
