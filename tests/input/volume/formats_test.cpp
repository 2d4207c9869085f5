// The format of a volume file from its path, and raw volume grids in file names.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/volume/formats.h"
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
              "the volume file is not a readable raw volume volume: its JSON file is not JSON");
    EXPECT_EQ(read_raw_volume(dir.path() / "none.raw", voxels).error().message,
              "the volume file is not a readable raw volume volume: neither its name nor a JSON file gives its grid");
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
