// libFuzzer target: JPEG bytes through the multi-picture index, the gain-map search (ISO records
// and hdrgm XMP) and the eye-token rule of file stems.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/image/gain_map/metadata.h"
#include "input/image/mpf/mpf.h"
#include "input/image/stereo_pair/stereo_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::image;
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto index = read_mpf_index(bytes)) {
        for (const auto& range : index->pictures)
            if (range.offset > size || range.size > size - range.offset) __builtin_trap();
    }
    (void)find_jpeg_gain_map(bytes);
    (void)read_iso_gain_map(bytes);
    (void)read_xmp_gain_map(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)stereo_pair_eye_from_name(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
    return 0;
}
