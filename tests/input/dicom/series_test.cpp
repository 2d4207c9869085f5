// Series grouping and the opening of a folder of slices as a volume or as slices.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <variant>

#include <fmt/core.h>

#include "input/dicom/dicom_builder.h"
#include "input/dicom/open.h"
#include "input/dicom/series.h"
#include "input/dicom/volume_stack.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::dicom {
namespace {

namespace fs = std::filesystem;

std::string ds(double v) {
    std::string s = fmt::format("{}", v);
    if (s.size() % 2) s += ' ';
    return s;
}
std::string padded(std::string s) {
    if (s.size() % 2) s += '\0';
    return s;
}

// A 4x4 CT slice at depth z whose every sample is `value`, with a window on it.
void write_slice(const fs::path& path, double z, int instance, std::uint16_t value, const std::string& series_uid,
                 std::uint16_t size = 4) {
    FileBuilder f("1.2.840.10008.1.2.1");
    f.element(0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.2"));
    f.element(0x0008, 0x0060, "CS", "CT");
    f.element(0x0008, 0x103E, "LO", "AXIAL ");
    f.element(0x0020, 0x000E, "UI", padded(series_uid));
    f.element(0x0020, 0x0013, "IS", ds(instance));
    f.element(0x0020, 0x0032, "DS", ds(-10) + "\\" + ds(-20) + "\\" + ds(z));
    f.element(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0 ");
    f.element(0x0028, 0x0002, "US", FileBuilder::us(1));
    f.element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    f.element(0x0028, 0x0010, "US", FileBuilder::us(size));
    f.element(0x0028, 0x0011, "US", FileBuilder::us(size));
    f.element(0x0028, 0x0030, "DS", "0.5\\0.5 ");
    f.element(0x0028, 0x0100, "US", FileBuilder::us(16));
    f.element(0x0028, 0x0101, "US", FileBuilder::us(16));
    f.element(0x0028, 0x1050, "DS", "40");
    f.element(0x0028, 0x1051, "DS", "400 ");
    f.element(0x0028, 0x1052, "DS", "-1024 ");
    std::string pixels;
    for (int i = 0; i < size * size; ++i) pixels += FileBuilder::us(value);
    f.element(0x7FE0, 0x0010, "OW", pixels);
    test::write_bytes(path, f.bytes);
}

TEST(DicomSeries, HundredSlicesWithOneMissingResampleToHundred) {
    test::TempDir dir;
    for (int k = 0; k < 100; ++k) {
        if (k == 50) continue;
        write_slice(dir.path() / fmt::format("s{:03}.dcm", k), 1.25 * k, k + 1, static_cast<std::uint16_t>(1000 + k * 10),
                    "1.2.3.4");
    }
    auto opened = open_dicom_series(dir.path() / "s010.dcm");
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(std::holds_alternative<DicomVolume>(*opened));
    const auto& volume = std::get<DicomVolume>(*opened).volume;
    EXPECT_EQ(volume.dims, (std::array<std::uint32_t, 3>{4, 4, 100}));
    EXPECT_TRUE(volume.resampled);
    EXPECT_EQ(volume.modality, input::volume::VolumeModality::Ct);
    ASSERT_TRUE(volume.default_window);
    EXPECT_EQ(*volume.default_window, (std::pair<double, double>{40, 400}));
    EXPECT_DOUBLE_EQ(volume.value_min, 1000 - 1024);
    EXPECT_DOUBLE_EQ(volume.value_max, 1990 - 1024);
    // The missing slice's depth is a blend of its neighbours: real value 1500 - 1024.
    const double real_50 = volume.value_min + volume.samples[50 * 16] / 65535.0 * (volume.value_max - volume.value_min);
    EXPECT_NEAR(real_50, 1500 - 1024, 0.1);
    EXPECT_DOUBLE_EQ(volume.index_to_patient[10], 1.25);
    EXPECT_DOUBLE_EQ(volume.index_to_patient[0], 0.5);
}

TEST(DicomSeries, ShortRunsStaySlicesAndRepeatedDepthsAreRefused) {
    test::TempDir dir;
    for (int k = 0; k < 9; ++k) write_slice(dir.path() / fmt::format("s{}.dcm", k), k, 9 - k, 100, "1.2.3");
    write_slice(dir.path() / "other.dcm", 0, 1, 100, "9.9.9", 8);
    auto opened = open_dicom_series(dir.path() / "s4.dcm");
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(std::holds_alternative<DicomSlices>(*opened));
    const auto& slices = std::get<DicomSlices>(*opened);
    EXPECT_EQ(slices.frames.size(), 9u);
    EXPECT_EQ(slices.title, "AXIAL");
    EXPECT_EQ(slices.frame_paths.front(), dir.path() / "s0.dcm");
    EXPECT_EQ(slices.frames.front().size(), 4u * 4u * 3u);
    EXPECT_FALSE(slices.frame_duration);

    std::vector<DicomInstance> run;
    for (int k = 0; k < 10; ++k) {
        DicomInstance i;
        i.orientation = {{1, 0, 0, 0, 1, 0}};
        i.position = {{0, 0, k == 5 ? 4.0 : double(k)}};
        i.pixel_spacing = {{1, 1}};
        i.rows = 4;
        i.columns = 4;
        run.push_back(i);
    }
    EXPECT_EQ(build_dicom_volume(run).error().message, "slices 4 and 5 sit at the same depth");
    run[3].pixel_spacing = {{0, 1}};
    EXPECT_EQ(build_dicom_volume(run).error().message, "slice 3 carries no complete geometry");
}

TEST(DicomSeries, GroupsSplitByEchoAndTitlesStayApart) {
    auto instance = [](std::string uid, std::optional<std::int64_t> series, std::optional<std::int64_t> echo, std::string desc) {
        DicomInstance i;
        i.series_key = std::move(uid);
        i.series_number = series;
        i.echo_number = echo;
        i.series_description = std::move(desc);
        i.path = i.series_key + std::to_string(echo.value_or(0));
        return i;
    };
    auto groups = group_dicom_series({instance("a", 2, 2, "Ax T2"), instance("a", 2, 1, "Ax T2"),
                                      instance("b", 5, {}, "T1 SE"), instance("c", 3, {}, "T1 SE")});
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Ax T2 (1)");
    EXPECT_EQ(groups[0].instances.front().echo_number, 1);
    EXPECT_EQ(groups[1].title, "Ax T2 (2)");
    EXPECT_EQ(groups[2].title, "3: T1 SE");
    EXPECT_EQ(groups[3].title, "5: T1 SE");
    EXPECT_EQ(dicom_series_title(std::string("CT^HEAD."), std::string("head"), {}), "CT HEAD");
    EXPECT_EQ(dicom_series_title(std::string("CHEST"), std::string("Axial 5mm"), {}), "CHEST - Axial 5mm");
    EXPECT_EQ(dicom_series_title({}, {}, {}), "DICOM");
}

}  // namespace
}  // namespace nuvra::dicom
