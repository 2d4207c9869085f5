// libFuzzer target: Radiance HDR bytes through the header reader, the scan-line reader and a
// row sink.
#include "input/image/hdr_rows/hdr_rows.h"
#include "row_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::image;
    const std::span<const std::uint8_t> bytes(data, size);
    if (!fuzz::worth_decoding(bytes)) return 0;
    auto source = open_hdr_rows(std::make_unique<MemorySource>(bytes));
    if (source) fuzz::drain(**source);
    return 0;
}
