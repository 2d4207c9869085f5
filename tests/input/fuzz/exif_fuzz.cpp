// libFuzzer target: any bytes as an EXIF block, and as a picture of each container kind whose
// EXIF block and facts are read.
#include <cstddef>
#include <cstdint>

#include "fuzz/memory_reader.h"
#include "input/photo_meta/photo_meta.h"

using namespace nuvra::input::photo_meta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)read_exif_facts(bytes);
    (void)parse_exif_datetime(bytes);
    nuvra::input::fuzz::MemoryReader reader(bytes);
    for (const PhotoContainer container : {PhotoContainer::Jpeg, PhotoContainer::Tiff, PhotoContainer::Png,
                                           PhotoContainer::WebP, PhotoContainer::Isobmff}) {
        if (auto block = find_exif_block(container, reader)) (void)read_exif_facts(*block);
    }
    (void)sniff_photo_container(reader);
    return 0;
}
