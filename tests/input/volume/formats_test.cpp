// The format of a volume file from its path, and raw volume grids in file names.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/volume/formats.h"
#include "input/volume/metaimage.h"
#include "input/volume/raw.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::volume {
namespace {

TEST(VolumeFormats, NamesGiveTheirReaders) {
    test::TempDir dir;
    struct Case { const char* name; std::optional<VolumeFormat> format; };
    const Case cases[] = {
        {"Brain.NII.GZ", VolumeFormat::Nifti}, {"head.nhdr", VolumeFormat::Nrrd}, {"scan.MHD", VolumeFormat::MetaImage},
        {".nii", std::nullopt}, {"ct_512x512x300_int16.raw", VolumeFormat::RawVolume}, {"scan.raw", std::nullopt},
        {"scan.raw.gz", std::nullopt}, {"volume.dat", std::nullopt}, {"scan_512X512X10_uint16.raw", std::nullopt},
        {"with\xff.nii", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(volume_format_of_path(dir.path() / c.name), c.format) << c.name;
    test::write_file(dir.path() / "scan.json", "{}");
    EXPECT_EQ(volume_format_of_path(dir.path() / "scan.raw"), VolumeFormat::RawVolume);
}

TEST(VolumeFormats, RawGridFromName) {
    auto grid = raw_grid_from_name("/data/head_256x256x120_int16.raw");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{256, 256, 120}));
    EXPECT_EQ(grid->sample_type, SampleType::I16);
    EXPECT_TRUE(raw_grid_from_name("+4x 5 x6_float32.raw"));
    EXPECT_FALSE(raw_grid_from_name("a_4x5x6x7_uint8.raw"));
    EXPECT_FALSE(raw_grid_from_name("a_4x0x6_uint8.raw"));
    EXPECT_FALSE(raw_grid_from_name("4x5x6.raw"));
    EXPECT_FALSE(raw_grid_from_name("a_4x5x6_uint12.raw"));
}

}  // namespace
}  // namespace nuvra::input::volume

namespace nuvra::input::volume {
namespace {

TEST(RawVolume, GridFromJsonOrName) {
    test::TempDir dir;
    const std::vector<std::uint8_t> voxels{0, 1, 2, 3, 4, 5, 6, 7};  // 2x2x2 u8, or 2x2x1 u16
    struct Case { const char* json; std::array<std::uint32_t, 3> dims; double spacing_x; };
    const Case cases[] = {
        {R"({"width": 2, "height": 2, "depth": 2, "data_type": "uint8", "spacing": [0.5, 0.5, 2]})", {2, 2, 2}, 0.5},
        {R"([{"dimensions": "2x2x2", "data_type": "uint8", "spacing": [0.5, 0.5, 0]}])", {2, 2, 2}, 1.0},
        {R"({"width": 2.0, "height": 2, "depth": 1, "dimensions": [2, 2, 1], "data_type": "uint16"})", {2, 2, 1}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        test::write_file(dir.path() / "scan.json", c.json);
        auto volume = read_raw_volume(dir.path() / "scan.raw", voxels);
        ASSERT_TRUE(volume) << volume.error().message;
        EXPECT_EQ(volume->dims, c.dims);
        EXPECT_EQ(volume->index_to_patient[0], c.spacing_x);
    }
    test::write_file(dir.path() / "scan.json", R"({"dimensions": [2, 2, 2], "data_type": "uint12"})");
    EXPECT_EQ(read_raw_volume(dir.path() / "scan.raw", voxels).error().message,
              "the raw volume file stores its voxels as uint12, which is not read");
    test::write_file(dir.path() / "scan.json", "not json");
    EXPECT_EQ(read_raw_volume(dir.path() / "scan.raw", voxels).error().message,
              "the volume file is not a readable raw volume: its JSON file is not JSON");
    EXPECT_EQ(read_raw_volume(dir.path() / "none.raw", voxels).error().message,
              "the volume file is not a readable raw volume: neither its name nor a JSON file gives its grid");
    auto named = read_raw_volume(dir.path() / "body_2x2x2_uint8.raw", voxels);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->value_max, 7);
    // Big-endian 16-bit samples read through the JSON's byte order.
    test::write_file(dir.path() / "be.json", R"({"dimensions": "2 x 2 x 1", "data_type": "uint16", "endianness": "BIG"})");
    auto big = read_raw_volume(dir.path() / "be.raw", voxels);
    ASSERT_TRUE(big) << big.error().message;
    EXPECT_EQ(big->value_min, 0x0001);
    EXPECT_EQ(big->value_max, 0x0607);
}

}  // namespace
}  // namespace nuvra::input::volume

namespace nuvra::input::volume {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(MetaImage, HeadersAndVoxelFiles) {
    test::TempDir dir;
    const std::string local =
        "ObjectType = Image\nNDims = 3\nDimSize = 2 2 1.9\nElementType = MET_SHORT\nElementSpacing = 0.5 0.5 2\n"
        "Offset = 1 2 3\nElementByteOrderMSB = True\nElementDataFile = LOCAL\n";
    auto volume = read_metaimage(dir.path() / "a.mha", bytes_of(local + std::string("\x00\x01\x00\x02\x00\x03\xFF\xFF", 8)));
    ASSERT_TRUE(volume) << volume.error().message;
    EXPECT_EQ(volume->dims, (std::array<std::uint32_t, 3>{2, 2, 1}));
    EXPECT_EQ(volume->value_min, -1);
    EXPECT_EQ(volume->value_max, 3);
    EXPECT_EQ(volume->index_to_patient[0], 0.5);
    EXPECT_EQ(volume->index_to_patient[14], 3);

    struct Case { std::string header; std::string message; };
    const Case cases[] = {
        {"ndims = 3\nElementDataFile = LOCAL\n", "the volume file is not a readable MetaImage volume: no NDims"},
        {"NDims = 3\n", "the volume file is not a readable MetaImage volume: no ElementDataFile"},
        {"NDims = 3\nDimSize = 256 256 -3\nElementDataFile = LOCAL\n",
         "the volume file is not a readable MetaImage volume: not a grid of two to four axes"},
        {"NDims = 2\nDimSize = 2 2\nElementType = MET_FLOAT16\nElementDataFile = LOCAL\n",
         "the MetaImage file stores its voxels as MET_FLOAT16, which is not read"},
        {"NDims = 2\nDimSize = 2 2\nElementType = MET_UCHAR\nElementDataFile = slice%03d.raw\n",
         "the MetaImage file stores its voxels as a data file split into pieces, which is not read"},
        {"NDims = 2\nDimSize = 2 2\nElementType = MET_UCHAR\nElementDataFile = ../outside.raw\n",
         "the volume file could not be read: its data file must be a file inside the header's folder"},
        {"NDims = 2\nDimSize = 2 2\nElementType = MET_UCHAR\nElementDataFile = /etc/passwd\n",
         "the volume file could not be read: its data file must be a file inside the header's folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_metaimage(dir.path() / "b.mhd", bytes_of(c.header)).error().message, c.message);

    // A voxel file beside the header, three channels of which the first is read.
    test::write_file(dir.path() / "v.raw", std::string("\x01\x09\x09\x02\x09\x09\x03\x09\x09\x04\x09\x09", 12));
    auto beside = read_metaimage(dir.path() / "v.mhd",
                                 bytes_of("NDims = 2\nDimSize = 2 2\nElementType = MET_UCHAR\nElementNumberOfChannels = 3\n"
                                          "ElementDataFile = v.raw\n"));
    ASSERT_TRUE(beside) << beside.error().message;
    EXPECT_EQ(beside->value_min, 1);
    EXPECT_EQ(beside->value_max, 4);
}

}  // namespace
}  // namespace nuvra::input::volume
