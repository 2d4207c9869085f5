// libFuzzer target: any bytes as a Matroska file whose chapters are read.
#include <cstddef>
#include <cstdint>

#include "input/fuzz/memory_reader.h"
#include "media_title/matroska_edition/matroska_edition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nuvra::input::fuzz::MemoryReader reader(std::span<const std::uint8_t>(data, size));
    (void)nuvra::media_title::matroska_edition::read_matroska_chapters(reader);
    return 0;
}
