// libFuzzer target: any bytes as a list file's content, decoded as the reader decodes files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text_encoding/text_encoding.h"
#include "playlist/list_file/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)nuvra::playlist::list_file::detect_list_file(nuvra::text_encoding::decode_text_bytes(bytes));
    (void)nuvra::playlist::list_file::detect_list_file(bytes);
    (void)nuvra::playlist::list_file::parse_asx_time(bytes);
    (void)nuvra::playlist::list_file::parse_cue_time(bytes);
    return 0;
}
