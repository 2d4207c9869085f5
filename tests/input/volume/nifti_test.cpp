// The volume model's limits and NIfTI files made by others (python3-nibabel's example files),
// with a big-endian twin written by nibabel at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "input/volume/nifti.h"
#include "input/volume/volume.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::volume {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPython = "/usr/bin/python3";

TEST(VolumeModel, GridLimitsAndValueRange) {
    const std::array<double, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SampleLayout layout;
    layout.sample_type = SampleType::U8;
    const std::vector<std::uint8_t> none;
    auto too_large = volume_time_series("raw volume", {2048, 2048, 129}, layout, none, 1, 0, identity);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind, VolumeError::Kind::TooLarge);
    EXPECT_EQ(too_large.error().message, "[2048, 2048, 129] voxels exceed the volume budget");
    EXPECT_EQ(volume_time_series("raw volume", {2049, 1, 1}, layout, none, 1, 0, identity).error().kind,
              VolumeError::Kind::TooLarge);
    EXPECT_EQ(volume_time_series("raw volume", {0, 1, 1}, layout, none, 1, 0, identity).error().kind,
              VolumeError::Kind::TooLarge);

    // Big-endian 16-bit data with byte_swap reads like its little-endian copy; a constant gets min + 1.
    layout.sample_type = SampleType::I16;
    layout.stride_y = 2;
    layout.stride_z = 4;
    const std::vector<std::uint8_t> le{0x00, 0xFC, 0x01, 0x00, 0xFF, 0x0B, 0x00, 0x00};  // -1024, 1, 3071, 0
    std::vector<std::uint8_t> be(le);
    for (std::size_t i = 0; i < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    auto little = volume_time_series("raw volume", {2, 2, 1}, layout, le, 1, 0, identity);
    layout.byte_swap = true;
    auto big = volume_time_series("raw volume", {2, 2, 1}, layout, be, 1, 0, identity);
    ASSERT_TRUE(little && big);
    EXPECT_EQ(little->samples, big->samples);
    EXPECT_EQ(little->value_min, -1024);
    EXPECT_EQ(little->value_max, 3071);
    EXPECT_EQ(little->modality, VolumeModality::Ct);
    layout.byte_swap = false;
    const std::vector<std::uint8_t> constant{5, 0, 5, 0, 5, 0, 5, 0};
    auto flat = volume_time_series("raw volume", {2, 2, 1}, layout, constant, 1, 0, identity);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->value_max, 6);
    EXPECT_EQ(flat->samples, std::vector<std::uint16_t>(4, 0));
    auto short_data = volume_time_series("raw volume", {2, 2, 2}, layout, constant, 1, 0, identity);
    EXPECT_EQ(short_data.error().message,
              "the volume file is not a readable raw volume: the voxels end before the grid does");
}

class NibabelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path out = dir_.path() / "where.txt";
        if (!test::run_tool({kPython, "-c",
                             "import nibabel, os, sys; open(sys.argv[1], 'w').write(os.path.join("
                             "os.path.dirname(nibabel.__file__), 'tests', 'data'))",
                             out.string()}))
            GTEST_SKIP() << "python3-nibabel is not installed";
        data_ = test::read_file_text(out);
    }
    // nibabel's scaled values of the file, x fastest, then y, z and time, as f64; and its shape.
    std::vector<double> reference(const fs::path& file, std::vector<std::uint64_t>& shape) {
        const fs::path out = dir_.path() / "ref.f64";
        const fs::path dims = dir_.path() / "shape.txt";
        EXPECT_TRUE(test::run_tool({kPython, "-c",
                                    "import sys, nibabel, numpy\n"
                                    "a = numpy.asanyarray(nibabel.load(sys.argv[1]).get_fdata())\n"
                                    "a.flatten(order='F').astype('<f8').tofile(sys.argv[2])\n"
                                    "open(sys.argv[3], 'w').write(' '.join(str(n) for n in a.shape))\n",
                                    file.string(), out.string(), dims.string()}));
        shape.clear();
        for (std::size_t pos = 0, next; pos != std::string::npos; pos = next == std::string::npos ? next : next + 1) {
            const std::string text = test::read_file_text(dims);
            next = text.find(' ', pos);
            shape.push_back(std::stoull(text.substr(pos, next - pos)));
        }
        auto bytes = test::read_bytes(out);
        std::vector<double> values(bytes.size() / 8);
        std::memcpy(values.data(), bytes.data(), values.size() * 8);
        return values;
    }
    fs::path data_;
    test::TempDir dir_;
};

TEST_F(NibabelFiles, ExampleFilesOpenWithTheirTimePoints) {
    for (const char* name : {"example4d.nii.gz", "functional.nii", "anatomical.nii", "standard.nii.gz",
                             "example_nifti2.nii.gz"}) {
        SCOPED_TRACE(name);
        const auto bytes = test::read_bytes(data_ / name);
        auto volume = read_voxel_block(bytes);
        ASSERT_TRUE(volume) << volume.error().message;
        std::vector<std::uint64_t> shape;
        const auto expected = reference(data_ / name, shape);
        EXPECT_EQ(volume->dims[0], shape.at(0));
        EXPECT_EQ(volume->dims[1], shape.size() > 1 ? shape[1] : 1);
        EXPECT_EQ(volume->dims[2], shape.size() > 2 ? shape[2] : 1);
        EXPECT_EQ(volume->time_points, shape.size() > 3 ? shape[3] : 1);
        ASSERT_EQ(volume->samples.size(), expected.size());
        const double unit = (volume->value_max - volume->value_min) / 65535.0;
        for (std::size_t i = 0; i < expected.size(); i += 7) {
            const double real = volume->value_min + volume->samples[i] * unit;
            ASSERT_NEAR(real, expected[i], unit * 0.5 + 1e-6 * std::abs(expected[i])) << "at " << i;
        }
    }
}

TEST_F(NibabelFiles, BigEndianTwinEqualsTheLittleEndianFile) {
    const fs::path twin = dir_.path() / "big.nii";
    ASSERT_TRUE(test::run_tool({kPython, "-c",
                                "import sys, numpy, nibabel\n"
                                "img = nibabel.load(sys.argv[1])\n"
                                "hdr = img.header.as_byteswapped('>')\n"
                                "data = numpy.asanyarray(img.dataobj.get_unscaled()).astype(hdr.get_data_dtype())\n"
                                "out = nibabel.Nifti1Image(data, None, hdr)\n"
                                "out.to_filename(sys.argv[2])\n",
                                (data_ / "example4d.nii.gz").string(), twin.string()}));
    const auto twin_bytes = test::read_bytes(twin);
    ASSERT_GE(twin_bytes.size(), 4u);
    EXPECT_EQ(twin_bytes[3], 0x5C);  // 348 stored big-endian
    auto little = read_voxel_block(test::read_bytes(data_ / "example4d.nii.gz"));
    auto big = read_voxel_block(twin_bytes);
    ASSERT_TRUE(little && big);
    EXPECT_EQ(little->dims, big->dims);
    EXPECT_EQ(little->time_points, big->time_points);
    EXPECT_EQ(little->index_to_patient, big->index_to_patient);
    EXPECT_EQ(little->value_min, big->value_min);
    EXPECT_EQ(little->value_max, big->value_max);
    EXPECT_EQ(little->samples, big->samples);
}

// A connectivity matrix: its values lie along dimensions 5 and 6, its grid is one voxel.
TEST_F(NibabelFiles, ValuesBeyondSpaceAndTimeAreRefused) {
    for (const char* kind : {"Nifti2Image", "Nifti1Image"}) {
        SCOPED_TRACE(kind);
        const fs::path file = dir_.path() / (std::string(kind) + ".nii");
        ASSERT_TRUE(test::run_tool({kPython, "-c",
                                    "import sys, numpy, nibabel\n"
                                    "a = numpy.arange(25, dtype='<f4').reshape((1, 1, 1, 1, 5, 5))\n"
                                    "getattr(nibabel, sys.argv[2])(a, numpy.eye(4)).to_filename(sys.argv[1])\n",
                                    file.string(), kind}));
        auto volume = read_voxel_block(test::read_bytes(file));
        ASSERT_FALSE(volume);
        EXPECT_EQ(volume.error().message,
                  "the volume file is not a readable NIfTI volume: its values lie along dimensions beyond space and time");
    }
}

TEST(Nifti, HeaderErrors) {
    EXPECT_EQ(open_nifti(std::vector<std::uint8_t>(3, 0)).error().message,
              "the volume file is not a readable NIfTI volume: too short for a header");
    std::vector<std::uint8_t> header(348, 0);
    header[0] = 0x5C;
    header[1] = 0x01;
    EXPECT_EQ(open_nifti(std::span(header).first(347)).error().message,
              "the volume file is not a readable NIfTI volume: too short for a header");
    header[344] = 0x6E;
    header[345] = 0x69;
    header[346] = 0x31;
    EXPECT_EQ(open_nifti(header).error().message, "the volume file is not a readable NIfTI volume: not a single-file volume");
    header[345] = 0x2B;
    EXPECT_EQ(open_nifti(header).error().message, "the volume file is not a readable NIfTI volume: no valid dimension count");
    EXPECT_EQ(nifti_sample_type(128).error().message, "the NIfTI file stores its voxels as data type 128, which is not read");
}

}  // namespace
}  // namespace nuvra::input::volume
