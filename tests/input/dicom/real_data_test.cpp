// Decoding DICOM files made by others: pydicom's own test files and twins made with dcmtk. The
// reference samples are pydicom's pixel arrays, written out by a short script at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/dicom/file.h"
#include "input/dicom/pixel.h"
#include "support/pydicom_file.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::dicom {
namespace {

namespace fs = std::filesystem;

// Debian's interpreter, where python3-pydicom lives (a user's python3 may be another one).
constexpr const char* kPython = "/usr/bin/python3";

fs::path pydicom_data() {
    test::TempDir dir;
    const fs::path out = dir.path() / "where.txt";
    if (!test::run_tool({kPython, "-c",
                         "import pydicom, os, sys; open(sys.argv[1], 'w').write(os.path.join("
                         "os.path.dirname(pydicom.__file__), 'data', 'test_files'))",
                         out.string()}))
        return {};
    return test::read_file_text(out);
}

SharedBytes load(const fs::path& path) {
    auto bytes = test::read_bytes(path);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// pydicom's pixel array of `file`, every frame one after the other, as 16-bit stored patterns.
std::vector<std::uint16_t> reference_samples(const fs::path& file, const fs::path& folder) {
    const fs::path out = folder / (file.filename().string() + ".ref");
    const bool ok = test::run_tool({kPython, "-c",
                                    "import sys, numpy, pydicom\n"
                                    "a = pydicom.dcmread(sys.argv[1]).pixel_array\n"
                                    "(a.astype(numpy.int64) & 0xFFFF).astype('<u2').tofile(sys.argv[2])\n",
                                    file.string(), out.string()});
    if (!ok) return {};
    auto bytes = test::read_bytes(out);
    std::vector<std::uint16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return values;
}

std::vector<std::uint16_t> decoded_samples(const fs::path& file) {
    auto object = read_dicom_object(load(file));
    EXPECT_TRUE(object) << file << ": " << (object ? "" : object.error().message);
    if (!object) return {};
    auto pixels = decode_dicom_pixels(*object);
    EXPECT_TRUE(pixels) << file << ": " << (pixels ? "" : pixels.error().message);
    if (!pixels) return {};
    std::vector<std::uint16_t> all;
    for (const auto& frame : pixels->frames) all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

class PydicomFiles : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = pydicom_data();
        if (data_.empty() || !fs::exists(data_ / "MR_small.dcm")) GTEST_SKIP() << "python3-pydicom is not installed";
    }
    fs::path data_;
    test::TempDir dir_;
};

TEST_F(PydicomFiles, NativeAndRleFilesDecodeToPydicomsSamples) {
    for (const char* name : {"MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm",
                             "MR_small_RLE.dcm", "CT_small.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit_2frame.dcm",
                             "SC_rgb_rle_2frame.dcm", "liver_1frame.dcm", "liver_expb_1frame.dcm"}) {
        SCOPED_TRACE(name);
        const auto expected = reference_samples(data_ / name, dir_.path());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(decoded_samples(data_ / name), expected);
    }
}

TEST_F(PydicomFiles, CompressedTwinsMatchTheUncompressedFile) {
    const auto expected = reference_samples(data_ / "MR_small.dcm", dir_.path());
    ASSERT_EQ(expected.size(), 64u * 64u);
    std::vector<fs::path> twins{data_ / "MR_small_jpeg_ls_lossless.dcm", data_ / "MR_small_jp2klossless.dcm"};
    // Lossless JPEG (process 14) twins in both transfer syntaxes and with every predictor.
    const fs::path sv1 = dir_.path() / "sv1.dcm";
    ASSERT_TRUE(test::run_tool({"dcmcjpeg", "+e1", (data_ / "MR_small.dcm").string(), sv1.string()}));
    twins.push_back(sv1);
    for (int predictor = 1; predictor <= 7; ++predictor) {
        const fs::path twin = dir_.path() / ("sv" + std::to_string(predictor) + "_lossless.dcm");
        ASSERT_TRUE(test::run_tool({"dcmcjpeg", "+el", "+sv", std::to_string(predictor),
                                    (data_ / "MR_small.dcm").string(), twin.string()}));
        twins.push_back(twin);
    }
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.filename().string());
        EXPECT_EQ(decoded_samples(twin), expected);
    }
}

TEST_F(PydicomFiles, RefusedAndBrokenFilesGiveTheirErrors) {
    auto deflated = read_dicom_object(load(data_ / "image_dfl.dcm"));
    ASSERT_FALSE(deflated);
    EXPECT_EQ(deflated.error().message, "unsupported transfer syntax 1.2.840.10008.1.2.1.99");
    auto no_meta = read_dicom_object(load(data_ / "no_meta.dcm"));
    ASSERT_FALSE(no_meta);
    EXPECT_EQ(no_meta.error().message, "missing DICM magic at offset 128");
    auto truncated = read_dicom_object(load(data_ / "MR_truncated.dcm"));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, DicomParseError::Kind::Overrun);
}

TEST_F(PydicomFiles, PictureOfAnMrSliceUsesItsWindow) {
    auto object = read_dicom_object(load(data_ / "MR_small.dcm"));
    ASSERT_TRUE(object);
    auto picture = decode_dicom_instance(*object);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->width, 64u);
    EXPECT_EQ(picture->height, 64u);
    ASSERT_EQ(picture->frames.size(), 1u);
    const auto& rgb = picture->frames[0];
    ASSERT_EQ(rgb.size(), 64u * 64u * 3u);
    const auto pixels = decode_dicom_pixels(*object);
    const auto params = read_display_params(object->dataset, pixels->photometric);
    ASSERT_EQ(pixels->photometric, Photometric::Monochrome2);
    for (std::size_t p = 0; p < 64u * 64u; p += 37) {
        const double h = params.voi.kind == VoiTransform::Kind::Window
                             ? window_level(params.real_value(pixels->frames[0][p]), params.voi.center, params.voi.width)
                             : -1;
        ASSERT_GE(h, 0);
        EXPECT_EQ(rgb[3 * p], std::uint16_t(std::lround(h * 65535)));
        EXPECT_EQ(rgb[3 * p], rgb[3 * p + 2]);
    }
}

// Twins of one image made at test time: the uncompressed file and its compressed encodings must
// give the same stored values.
class TwinFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (pydicom_data().empty()) GTEST_SKIP() << "python3-pydicom is not installed";
    }
    // A grey 64 x 48 image of `bits` stored bits in 16 allocated: a smooth ramp over the whole
    // range, so that lossy encoders keep it close.
    fs::path grey_ramp(int bits) {
        const fs::path path = dir_.path() / ("ramp" + std::to_string(bits) + ".dcm");
        EXPECT_TRUE(test::write_pydicom_file(path, kSecondaryCapture, R"(
bits = int(args[0])
y, x = np.mgrid[0:48, 0:64]
a = ((x * 47 + y * 37) * ((1 << bits) - 1) // (63 * 47 + 47 * 37)).astype('<u2')
ds.Rows, ds.Columns = a.shape
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, bits, bits - 1, 0
ds.PixelData = a.tobytes()
)", {std::to_string(bits)}));
        return path;
    }
    // `source`'s pixels as a JPEG 2000 code stream made by OpenJPEG, in a data set of its own.
    fs::path jpeg2000_twin(const fs::path& source, int bits) {
        const fs::path pgm = dir_.path() / (source.stem().string() + ".pgm");
        const fs::path j2k = dir_.path() / (source.stem().string() + ".j2k");
        const fs::path out = dir_.path() / (source.stem().string() + "_j2k.dcm");
        EXPECT_TRUE(test::run_tool({kPython, "-c",
                                    "import sys, pydicom\n"
                                    "d = pydicom.dcmread(sys.argv[1]); a = d.pixel_array\n"
                                    "open(sys.argv[2], 'wb').write(b'P5\\n%d %d\\n%d\\n' % (a.shape[1], a.shape[0], "
                                    "(1 << d.BitsStored) - 1) + a.astype('>u2').tobytes())\n",
                                    source.string(), pgm.string()}));
        EXPECT_TRUE(test::run_tool({"opj_compress", "-i", pgm.string(), "-o", j2k.string()}));
        EXPECT_TRUE(test::write_pydicom_file(out, kSecondaryCapture, R"(
from pydicom.encaps import encapsulate
bits = int(args[1])
meta.TransferSyntaxUID = '1.2.840.10008.1.2.4.90'
ds.Rows, ds.Columns = 48, 64
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, bits, bits - 1, 0
ds.PixelData = encapsulate([open(args[0], 'rb').read()])
ds['PixelData'].is_undefined_length = True
ds['PixelData'].VR = 'OB'
)", {j2k.string(), std::to_string(bits)}));
        return out;
    }
    static constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    test::TempDir dir_;
};

TEST_F(TwinFiles, JpegAndJpeg2000OfFewerStoredBitsKeepTheStoredRange) {
    for (int bits : {10, 12, 13}) {
        SCOPED_TRACE(bits);
        const fs::path plain = grey_ramp(bits);
        const auto expected = decoded_samples(plain);
        ASSERT_EQ(expected.size(), 64u * 48u);
        EXPECT_EQ(decoded_samples(jpeg2000_twin(plain, bits)), expected);
        if (bits != 12) continue;
        // JPEG-LS (written by dcmtk at 16-bit precision) and lossless JPEG: exact.
        for (std::vector<std::string> tool : {std::vector<std::string>{"dcmcjpls"}, {"dcmcjpeg", "+e1"}}) {
            const fs::path twin = dir_.path() / (tool.back() + ".dcm");
            tool.push_back(plain.string());
            tool.push_back(twin.string());
            ASSERT_TRUE(test::run_tool(tool));
            EXPECT_EQ(decoded_samples(twin), expected) << twin;
        }
        // Extended (12-bit lossy) JPEG: close to the original, never scaled up.
        const fs::path lossy = dir_.path() / "extended.dcm";
        ASSERT_TRUE(test::run_tool({"dcmcjpeg", "+ee", "+q", "100", plain.string(), lossy.string()}));
        const auto decoded = decoded_samples(lossy);
        ASSERT_EQ(decoded.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(int(decoded[i]) - int(expected[i])));
        EXPECT_LE(worst, 16);
    }
}

// An RGB JPEG whose components carry ids 1, 2, 3: without a marker the decoder takes them for
// YCbCr; the data set's "RGB" (or the JPEG's own Adobe marker) says otherwise.
TEST_F(TwinFiles, RgbJpegKeepsItsColours) {
    const fs::path plain = dir_.path() / "rgb.dcm";
    ASSERT_TRUE(test::write_pydicom_file(plain, kSecondaryCapture, R"(
a = np.full((48, 64, 3), 255, np.uint8)
a[10:30, 20:40] = (200, 30, 30)
ds.Rows, ds.Columns = 48, 64
ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PlanarConfiguration = 3, 'RGB', 0
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.PixelData = a.tobytes()
)"));
    const fs::path jpeg = dir_.path() / "rgb_jpeg.dcm";
    ASSERT_TRUE(test::run_tool({"dcmcjpeg", "+eb", "+cr", "+s4", plain.string(), jpeg.string()}));
    // Variants of dcmtk's JPEG (which carries an Adobe marker and the ids R, G, B): ids 1, 2, 3
    // with the marker and a YBR header, and ids 1, 2, 3 without the marker under "RGB".
    struct Variant { const char* name; bool keep_marker; const char* photometric; };
    for (const Variant& variant : {Variant{"adobe", true, "YBR_FULL"}, Variant{"plain", false, "RGB"}}) {
        SCOPED_TRACE(variant.name);
        const fs::path twin = dir_.path() / (std::string(variant.name) + ".dcm");
        ASSERT_TRUE(test::run_tool({kPython, "-c", R"(
import sys, pydicom
from pydicom.encaps import generate_pixel_data_frame, encapsulate
d = pydicom.dcmread(sys.argv[1])
b = bytearray(next(generate_pixel_data_frame(d.PixelData)))
if sys.argv[3] == '0':
    assert b[2:4] == b'\xff\xee'
    b = b[:2] + b[4 + int.from_bytes(b[4:6], 'big'):]
i = b.find(b'\xff\xc0')
for k in range(3): b[i + 10 + 3 * k] = k + 1
j = b.find(b'\xff\xda')
for k in range(b[j + 4]): b[j + 5 + 2 * k] = k + 1
d.PixelData = encapsulate([bytes(b)])
d.PhotometricInterpretation = sys.argv[4]
d.save_as(sys.argv[2])
)", jpeg.string(), twin.string(), variant.keep_marker ? "1" : "0", variant.photometric}, {}, false));
        auto object = read_dicom_object(load(twin));
        ASSERT_TRUE(object);
        auto pixels = decode_dicom_pixels(*object);
        ASSERT_TRUE(pixels) << pixels.error().message;
        ASSERT_EQ(pixels->frames.size(), 1u);
        const auto& rgb = pixels->frames[0];
        ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
        for (std::size_t p : {std::size_t{0}, std::size_t{47 * 64 + 63}}) {  // the white background
            for (int c = 0; c < 3; ++c) EXPECT_GE(rgb[3 * p + c], 250) << "pixel " << p << " value " << c;
        }
        const std::size_t red = 20 * 64 + 30;
        EXPECT_NEAR(rgb[3 * red], 200, 8);
        EXPECT_NEAR(rgb[3 * red + 1], 30, 8);
        EXPECT_NEAR(rgb[3 * red + 2], 30, 8);
    }
}

// A 32-bit dose grid: native data keeps the upper 16 bits of each value, and RLE must too.
TEST_F(TwinFiles, ThirtyTwoBitRleReadsLikeNativeData) {
    std::vector<fs::path> files;
    for (const char* form : {"native", "rle"}) {
        files.push_back(dir_.path() / (std::string(form) + ".dcm"));
        ASSERT_TRUE(test::write_pydicom_file(files.back(), "1.2.840.10008.5.1.4.1.1.481.2", R"(
from pydicom.encaps import encapsulate
from pydicom.encoders.native import _encode_frame
y, x = np.mgrid[0:8, 0:12]
a = (0x12345678 + x * 0x10001 + y * 0x1000100).astype('<u4')
ds.Rows, ds.Columns = a.shape
ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 32, 32, 31, 0
ds.PixelData = a.tobytes()
if args[0] == 'rle':
    meta.TransferSyntaxUID = '1.2.840.10008.1.2.5'
    ds.PixelData = encapsulate([_encode_frame(a.tobytes(), rows=8, columns=12, samples_per_pixel=1, bits_allocated=32)])
    ds['PixelData'].is_undefined_length = True
    ds['PixelData'].VR = 'OB'
)", {form}));
    }
    const auto native = decoded_samples(files[0]);
    ASSERT_EQ(native.size(), 96u);
    EXPECT_EQ(native[0], 0x1234);
    EXPECT_EQ(decoded_samples(files[1]), native);
}

}  // namespace
}  // namespace nuvra::dicom
