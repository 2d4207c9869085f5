// libFuzzer target: PNG bytes through the PNG row source (rows, or the whole picture when
// interlaced) and a row sink.
#include "input/image/png_rows/png_rows.h"
#include "row_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::image;
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::worth_decoding(bytes)) return 0;
    auto source = PngRowSource::open(std::make_unique<MemorySource>(bytes), 1u << 14);
    if (!source) return 0;
    if ((*source)->is_interlaced()) (void)(*source)->read_whole();
    else fuzz::drain(**source);
    return 0;
}
