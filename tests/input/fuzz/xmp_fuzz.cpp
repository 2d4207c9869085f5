// libFuzzer target: any bytes as the program's per-file XMP packet and as a photo's XMP packet.
#include <cstddef>
#include <cstdint>

#include "input/photo_meta/photo_meta.h"
#include "input/xmp/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto record = nuvra::input::xmp::parse_nuvra_xmp(bytes)) {
        const std::string packet = nuvra::input::xmp::format_nuvra_xmp(*record);
        (void)nuvra::input::xmp::parse_nuvra_xmp(
            std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
    }
    (void)nuvra::input::photo_meta::parse_photo_xmp(nuvra::input::photo_meta::decode_xmp_text(bytes));
    return 0;
}
