// libFuzzer target: any bytes as an ISO base media file (its meta box, items and their extents),
// and as the payloads of iinf and iloc boxes.
#include <cstddef>
#include <cstdint>

#include "fuzz/memory_reader.h"
#include "input/isobmff/isobmff.h"

using namespace nuvra::input::isobmff;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    nuvra::input::fuzz::MemoryReader reader(bytes);
    (void)find_isobmff_exif_item(reader);
    (void)find_isobmff_xmp_item(reader);
    (void)parse_iinf_entries(bytes);
    for (std::uint32_t id = 0; id < 3; ++id) {
        if (auto location = parse_iloc_entry(bytes, id)) {
            (void)read_item_extents(reader, location->extents, 1u << 20);
            (void)read_item_from_idat(child_boxes(bytes), location->extents);
        }
    }
    return 0;
}
