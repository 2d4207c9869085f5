// libFuzzer target: JPEG bytes through the JPEG row source and a row sink.
#include "input/image/jpeg_rows/jpeg_rows.h"
#include "row_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::image;
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::worth_decoding(bytes)) return 0;
    auto source = open_jpeg_rows_memory(bytes);
    if (source && *source) fuzz::drain(**source);
    return 0;
}
