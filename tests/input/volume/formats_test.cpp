// The format of a volume file from its path, and raw volume grids in file names.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/volume/formats.h"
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
