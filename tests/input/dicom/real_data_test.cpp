// Decoding DICOM files made by others: pydicom's own test files and twins made with dcmtk. The
// reference samples are pydicom's pixel arrays, written out by a short script at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/dicom/file.h"
#include "input/dicom/pixel.h"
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

}  // namespace
}  // namespace nuvra::dicom
