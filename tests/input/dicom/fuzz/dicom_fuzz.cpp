// libFuzzer target: any bytes as a DICOM file (parsed, then its pixels decoded), and as one
// lossless JPEG or RLE frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "input/dicom/file.h"
#include "input/dicom/ljpeg.h"
#include "input/dicom/pixel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    if (auto object = nuvra::dicom::read_dicom_object(shared)) (void)nuvra::dicom::decode_dicom_pixels(*object);
    (void)nuvra::dicom::read_dicom_header(shared);
    (void)nuvra::dicom::decode_lossless_jpeg(bytes);
    if (size > 0) (void)nuvra::dicom::decode_rle_frame(bytes.subspan(1), 1 + data[0] % 3, data[0] & 0x80 ? 16 : 8, 4096);
    return 0;
}
