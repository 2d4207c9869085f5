// libFuzzer target: TIFF bytes through the TIFF row source and a row sink, or libtiff's RGBA
// interface for the pictures the rows decline.
#include "input/image/tiff_rows/tiff_rows.h"
#include "row_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::image;
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::worth_decoding(bytes)) return 0;
    auto source = open_tiff_rows(std::make_unique<MemorySource>(bytes));
    if (!source) return 0;
    if (*source) fuzz::drain(**source);
    else (void)decode_tiff_rgba(std::make_unique<MemorySource>(bytes));
    return 0;
}
