// File reader, pixel and display rules on small files built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "input/dicom/file.h"
#include "input/dicom/ljpeg.h"
#include "input/dicom/pixel.h"
#include "input/dicom/dicom_builder.h"

namespace nuvra::dicom {
namespace {

TEST(DicomFile, HeaderErrorsCarryTheirFacts) {
    auto short_file = read_dicom_object(std::make_shared<const std::vector<std::uint8_t>>(131, 0));
    ASSERT_FALSE(short_file);
    EXPECT_EQ(short_file.error().message, "file is too short to be DICOM: 131 bytes");
    std::vector<std::uint8_t> only_magic(132, 0);
    std::memcpy(only_magic.data() + 128, "DICM", 4);
    auto no_syntax = read_dicom_object(std::make_shared<const std::vector<std::uint8_t>>(only_magic));
    ASSERT_FALSE(no_syntax);
    EXPECT_EQ(no_syntax.error().message, "file meta group has no transfer syntax");

    FileBuilder overrun("1.2.840.10008.1.2.1");
    overrun.element(0x0010, 0x0010, "PN", "ab");
    const std::uint64_t value_offset = overrun.bytes.size() + 8;
    overrun.u16(0x0010, false);
    overrun.u16(0x0020, false);
    overrun.bytes.insert(overrun.bytes.end(), {'L', 'O'});
    overrun.u16(1000, false);
    overrun.bytes.insert(overrun.bytes.end(), 10, 'x');
    auto result = read_dicom_object(overrun.done());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "element (0010,0020) at offset " + std::to_string(value_offset) + " declares 1000 bytes past the end of the file");
}

TEST(DicomFile, ValuesReadInTheBodysByteOrderAndPrivateGroupsAreDropped) {
    FileBuilder f("1.2.840.10008.1.2.2");
    f.element(0x0009, 0x0010, "LO", "VENDOR", true);
    f.element(0x0020, 0x0032, "DS", "-125.5\\-130.2\\88 ", true);
    f.element(0x0028, 0x0010, "US", std::string{char(0x02), char(0x00)}, true);
    f.element(0x0028, 0x0010, "US", std::string{char(0x00), char(0x05)}, true);  // second copy: the first wins
    f.element(0x0028, 0x0030, "DS", " ", true);
    auto object = read_dicom_object(f.done());
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(object->transfer_syntax, TransferSyntax::ExplicitVrBigEndian);
    EXPECT_EQ(find_element(object->dataset, {0x0009, 0x0010}), nullptr);
    EXPECT_EQ(element_numbers(object->dataset, {0x0028, 0x0010}), std::vector<double>{512});
    EXPECT_EQ(element_numbers(object->dataset, {0x0020, 0x0032}), (std::vector<double>{-125.5, -130.2, 88}));
    EXPECT_TRUE(element_numbers(object->dataset, {0x0028, 0x0030}).empty());
    EXPECT_FALSE(element_text(object->dataset, {0x0028, 0x0030}));
}

TEST(DicomFile, TextEncodingAndImageClasses) {
    const std::vector<std::uint8_t> e_acute{0xE9};
    EXPECT_EQ(decode_text(e_acute, TextEncoding::Latin1), "\xC3\xA9");
    EXPECT_EQ(decode_text(e_acute, TextEncoding::Utf8), "\xEF\xBF\xBD");
    EXPECT_EQ(text_encoding_of(" ISO_IR 192 "), TextEncoding::Utf8);
    EXPECT_EQ(text_encoding_of("\\ISO 2022 IR 87"), TextEncoding::Latin1);
    EXPECT_TRUE(is_image_storage_sop_class("1.2.840.10008.5.1.4.1.1.2"));
    EXPECT_TRUE(is_image_storage_sop_class("1.2.840.10008.5.1.4.1.1.481.2"));
    EXPECT_FALSE(is_image_storage_sop_class("1.2.840.10008.5.1.4.1.1.88.22"));
    EXPECT_FALSE(is_image_storage_sop_class("1.2.840.10008.5.1.4.1.1.104.1"));
}

// A native 8-bit image with the attributes given.
DicomObject native_image(std::uint16_t columns, std::uint16_t rows, const std::string& photometric,
                         std::uint16_t spp, std::uint16_t planar, const std::string& pixels) {
    FileBuilder f("1.2.840.10008.1.2.1");
    f.element(0x0028, 0x0002, "US", FileBuilder::us(spp));
    f.element(0x0028, 0x0004, "CS", photometric);
    f.element(0x0028, 0x0006, "US", FileBuilder::us(planar));
    f.element(0x0028, 0x0010, "US", FileBuilder::us(rows));
    f.element(0x0028, 0x0011, "US", FileBuilder::us(columns));
    f.element(0x0028, 0x0100, "US", FileBuilder::us(8));
    f.element(0x7FE0, 0x0010, "OB", pixels);
    return *read_dicom_object(f.done());
}

TEST(DicomPixelData, NativeLayoutsAndSizeErrors) {
    auto planar = decode_dicom_pixels(native_image(2, 1, "RGB", 3, 1, "\x01\x02\x03\x04\x05\x06"));
    ASSERT_TRUE(planar) << planar.error().message;
    EXPECT_EQ(planar->frames[0], (std::vector<std::uint16_t>{1, 3, 5, 2, 4, 6}));
    auto grey_rgb = decode_dicom_pixels(native_image(2, 1, "RGB", 1, 0, "\x01\x02"));
    ASSERT_TRUE(grey_rgb);
    EXPECT_EQ(grey_rgb->photometric, Photometric::Monochrome2);
    auto no_rows = decode_dicom_pixels(native_image(512, 0, "MONOCHROME2", 1, 0, "\x01\x02"));
    ASSERT_FALSE(no_rows);
    EXPECT_EQ(no_rows.error().message, "image has no usable size: 512x0");
    auto short_data = decode_dicom_pixels(native_image(2, 2, "MONOCHROME2", 1, 0, "\x01\x02"));
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error().message, "pixel data holds 2 bytes, 4 needed for 1 frame(s)");
}

TEST(DicomPixelData, RleHeaderErrors) {
    std::vector<std::uint8_t> frame(64, 0);
    frame[0] = 1;
    frame[4] = 64;
    EXPECT_EQ(decode_rle_frame(frame, 3, 8, 4).error().message, "RLE header declares 1 segments, 3 needed for this frame");
    frame[0] = 16;
    EXPECT_EQ(decode_rle_frame(frame, 3, 8, 4).error().message, "RLE header declares 16 segments");
    EXPECT_EQ(decode_rle_frame(std::vector<std::uint8_t>(60, 0), 1, 8, 4).error().message,
              "RLE fragment is too short: 60 bytes");
    // One segment: a run of three 7s (0xFE 0x07), a skipped 0x80, then a literal 9.
    std::vector<std::uint8_t> ok(64, 0);
    ok[0] = 1;
    ok[4] = 64;
    ok.insert(ok.end(), {0xFE, 0x07, 0x80, 0x00, 0x09});
    auto decoded = decode_rle_frame(ok, 1, 8, 4);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, (std::vector<std::uint16_t>{7, 7, 7, 9}));
}

TEST(DicomPixelData, LosslessJpegRefusesOtherStreams) {
    const std::vector<std::uint8_t> not_jpeg{0x00, 0xD8, 0xFF};
    EXPECT_EQ(decode_lossless_jpeg(not_jpeg).error().message, "malformed JPEG structure at offset 0");
    const std::vector<std::uint8_t> baseline{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0};
    EXPECT_EQ(decode_lossless_jpeg(baseline).error().message, "not a lossless JPEG: no SOF3 header");
    const std::vector<std::uint8_t> subsampled{0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x21, 0};
    EXPECT_EQ(decode_lossless_jpeg(subsampled).error().message, "subsampled lossless scan is not supported (2x1)");
}

TEST(DicomDisplay, WindowAndStoredValues) {
    EXPECT_EQ(std::lround(window_level(40, 40, 400) * 65535), 32850);
    EXPECT_EQ(window_level(-160, 40, 400), 0);
    EXPECT_EQ(window_level(239.5, 40, 400), 1);
    DisplayParams params;
    params.bits_stored = 12;
    params.is_signed = true;
    EXPECT_EQ(params.real_value(4095), -1);
    EXPECT_EQ(params.real_value(0x1005), 5);
}

}  // namespace
}  // namespace nuvra::dicom
