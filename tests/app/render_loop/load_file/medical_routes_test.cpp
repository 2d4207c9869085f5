// The DICOM and volume routes through the opener: what a multi-frame DICOM clip, a DICOM picture
// and raw and NRRD volumes open as, and the failures the volume route reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/render_loop/load_file/opener.h"
#include "support/pydicom_file.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using test::TempDir;

// A 6 x 4 8-bit MONOCHROME2 file whose frame n holds the stored value 60 * (n + 1) everywhere
// (window 128/256); arguments: frame count, frame time in ms (0: none).
constexpr const char* kFrameLines = R"(
frames, frame_time = int(args[0]), float(args[1])
ds.Modality = "OT"
ds.Rows, ds.Columns, ds.SamplesPerPixel = 4, 6, 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.WindowCenter, ds.WindowWidth = 128, 256
if frames > 1:
    ds.NumberOfFrames = frames
if frame_time > 0:
    ds.FrameTime = frame_time
ds.PixelData = b"".join(bytes([60 * (n + 1)]) * 24 for n in range(frames))
)";

std::filesystem::path make_dicom(const TempDir& dir, int frames, int frame_time_ms) {
    const auto path = dir.path() / ("f" + std::to_string(frames) + ".dcm");
    EXPECT_TRUE(test::write_pydicom_file(path, "1.2.840.10008.5.1.4.1.1.7.2", kFrameLines,
                                         {std::to_string(frames), std::to_string(frame_time_ms)}));
    return path;
}

std::expected<OpenedMedia, LoadError> open(const std::filesystem::path& path) {
    return open_picked_item(path.string(), OpenContext{});
}

// Red of each pixel of an 8-bit RGBA buffer.
std::vector<std::uint8_t> reds(const std::vector<std::uint8_t>& rgba, std::size_t pixels) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < pixels; ++i) out.push_back(rgba[i * 4]);
    return out;
}

TEST(MedicalRoutes, ADicomClipPlaysItsFramesAtTheirFrameTime) {
    TempDir dir;
    auto media = open(make_dicom(dir, 3, 40));
    ASSERT_TRUE(media) << media.error().message();
    const auto* clip = std::get_if<OpenedAnimated>(&media->source);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->width, 6u);
    EXPECT_EQ(clip->height, 4u);
    ASSERT_EQ(clip->frames.size(), 3u);
    EXPECT_EQ(clip->duration, MediaTime{1'200'000});
    std::uint8_t last = 0;
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(clip->frames[n].start, MediaTime{400'000 * static_cast<std::int64_t>(n)});
        const auto values = reds(*clip->frames[n].rgba, 24);
        EXPECT_TRUE(std::ranges::all_of(values, [&](auto v) { return v == values[0]; })) << n;
        EXPECT_GT(values[0], last) << "frame " << n << " is brighter than the one before";
        last = values[0];
    }
}

TEST(MedicalRoutes, SlicesWithoutAFrameTimeStepOncePerSecond) {
    TempDir dir;
    // Three single-frame files of one series without geometry: slices shown one at a time.
    constexpr const char* kSlice = R"(
ds.SeriesInstanceUID = "1.2.3.4"
ds.InstanceNumber = int(args[0])
ds.Modality = "OT"
ds.Rows, ds.Columns, ds.SamplesPerPixel = 4, 6, 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.PixelData = bytes([60 * int(args[0])]) * 24
)";
    for (const char* n : {"1", "2", "3"})
        ASSERT_TRUE(test::write_pydicom_file(dir.path() / (std::string("s") + n + ".dcm"), "1.2.840.10008.5.1.4.1.1.7", kSlice, {n}));
    auto media = open(dir.path() / "s2.dcm");
    ASSERT_TRUE(media) << media.error().message();
    const auto* clip = std::get_if<OpenedAnimated>(&media->source);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->frames.size(), 3u);
    EXPECT_EQ(clip->frames[2].start, MediaTime{20'000'000});
    EXPECT_EQ(clip->duration, MediaTime{30'000'000});
    EXPECT_EQ(clip->frames[0].rgba->size(), 6u * 4 * 4);
    ASSERT_EQ(media->side.dicom_entries.size(), 3u);
    EXPECT_EQ(media->side.dicom_entries[1].first, (dir.path() / "s2.dcm").string());
    EXPECT_TRUE(media->side.source_title);
}

TEST(MedicalRoutes, ASingleDicomFrameIsAStillPicture) {
    TempDir dir;
    auto media = open(make_dicom(dir, 1, 0));
    ASSERT_TRUE(media) << media.error().message();
    const auto* still = std::get_if<OpenedStill>(&media->source);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->picture.width, 6u);
    EXPECT_EQ(still->picture.height, 4u);
    ASSERT_TRUE(still->picture.upload->rgba16);  // shown from the 16-bit values
    const auto values = reds(still->picture.upload->rgba8, 24);
    // 60 under window 128/256 is a dark grey, not black.
    EXPECT_TRUE(std::ranges::all_of(values, [](auto v) { return v > 40 && v < 90; })) << int(values[0]);
}

TEST(MedicalRoutes, VolumeFilesShowTheirMiddleSlice) {
    TempDir dir;
    // 4 x 2 x 3 bytes: slice 0 all 10, slice 1 all 200, slice 2 all 50.
    std::vector<std::uint8_t> voxels;
    for (std::uint8_t v : {10, 200, 50}) voxels.insert(voxels.end(), 8, v);
    const auto raw = dir.path() / "phantom_4x2x3_uint8.raw";
    test::write_bytes(raw, voxels);
    const auto nrrd = dir.path() / "phantom.nrrd";
    test::write_file(nrrd, "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 4 2 3\nencoding: raw\n\n" +
                               std::string(voxels.begin(), voxels.end()));
    for (const auto& path : {raw, nrrd}) {
        SCOPED_TRACE(path);
        auto media = open(path);
        ASSERT_TRUE(media) << media.error().message();
        const auto* still = std::get_if<OpenedStill>(&media->source);
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(still->picture.width, 4u);
        EXPECT_EQ(still->picture.height, 2u);
        // The brightest slice is the middle one: the volume's value range puts it at full white.
        const auto values = reds(still->picture.upload->rgba8, 8);
        EXPECT_TRUE(std::ranges::all_of(values, [](auto v) { return v == 255; })) << int(values[0]);
    }
}

TEST(MedicalRoutes, ALabelMapOpensOverTheScanBesideIt) {
    TempDir dir;
    // A 2 x 1 x 1 scan (values 0 and 100) with a label file beside it: opening either shows both.
    // The same labels under a plain name, alone in a folder, are a scan.
    ASSERT_TRUE(test::run_tool({"/usr/bin/python3", "-c", R"(
import os, sys, numpy as np, nibabel as nib
os.makedirs(sys.argv[1] + "/plain")
def save(name, values, dtype):
    nib.save(nib.Nifti1Image(np.asarray(values, dtype=dtype).reshape((2, 1, 1)), np.eye(4)), sys.argv[1] + "/" + name)
save("brain.nii", [0, 100], np.int16)
save("brain_seg.nii.gz", [0, 1], np.uint8)
save("plain/other.nii", [0, 1], np.uint8)
)", dir.path().string()}));
    struct Case { const char* name; bool coloured; };
    for (const Case& c : {Case{"brain_seg.nii.gz", true}, Case{"brain.nii", true}, Case{"plain/other.nii", false}}) {
        SCOPED_TRACE(c.name);
        auto media = open(dir.path() / c.name);
        ASSERT_TRUE(media) << media.error().message();
        const auto* still = std::get_if<OpenedStill>(&media->source);
        ASSERT_NE(still, nullptr);
        const auto& rgba = still->picture.upload->rgba8;
        // The labelled voxel (the second) takes the first structure's colour (242, 85, 85) at half strength.
        const bool coloured = rgba[4] != rgba[5];
        EXPECT_EQ(coloured, c.coloured) << int(rgba[4]) << " " << int(rgba[5]) << " " << int(rgba[6]);
        EXPECT_EQ(rgba[0], rgba[1]);  // the background voxel stays grey
    }
    // A bare file name finds the scan in the current folder.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto bare = open("brain_seg.nii.gz");
    std::filesystem::current_path(before);
    ASSERT_TRUE(bare) << bare.error().message();
    const auto& rgba = std::get<OpenedStill>(bare->source).picture.upload->rgba8;
    // The labelled voxel is the scan's white under the colour, not a blank scan's black.
    EXPECT_GT(rgba[4], 200);
    EXPECT_NE(rgba[4], rgba[5]);
}

TEST(MedicalRoutes, VolumeFailuresCarryTheirText) {
    TempDir dir;
    const auto short_raw = dir.path() / "short_4x4x4_uint16.raw";
    test::write_bytes(short_raw, std::vector<std::uint8_t>(10, 1));
    const auto nrrd = dir.path() / "scan.nrrd";
    test::write_file(nrrd, "NRRD0004\n");
    struct Case {
        std::filesystem::path path;
        LoadErrorKind kind;
        const char* text;
    };
    for (const Case& c : {Case{short_raw, LoadErrorKind::Volume, "the volume file is not a readable"},
                          Case{nrrd, LoadErrorKind::Volume, "NRRD volume: the header does not end"}}) {
        auto media = open(c.path);
        ASSERT_FALSE(media) << c.path;
        EXPECT_EQ(media.error().kind(), c.kind) << c.path;
        EXPECT_NE(media.error().message().find(c.text), std::string::npos) << media.error().message();
    }
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file
