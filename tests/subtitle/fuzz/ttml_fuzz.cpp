// libFuzzer target: any bytes as a TTML document, read to cues.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "subtitle/ttml/ttml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<nuvra::subtitle::ttml::FrameSizeHint> hint;
    if (size > 0 && (data[0] & 1)) hint = nuvra::subtitle::ttml::FrameSizeHint{1920, 1080};
    (void)nuvra::subtitle::ttml::read_ttml_bytes(bytes, hint);
    return 0;
}
