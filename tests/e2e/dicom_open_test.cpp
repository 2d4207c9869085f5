// Opening a DICOM picture and a volume in the running program on a private X display: a CT slice
// named on the command line shows as a still picture through its window (a bright square on a
// dark ground); a NRRD volume shows its middle slice with the segmentation beside it laid over.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/pydicom_file.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// A 256 x 256 CT slice: stored value 1000 in the middle half, 0 around it; window 500/400 shows
// the middle white and the border black.
constexpr const char* kSliceLines = R"(
ds.Modality = "CT"
ds.PatientName = "Phantom"
ds.Rows, ds.Columns, ds.SamplesPerPixel = 256, 256, 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
ds.WindowCenter, ds.WindowWidth = 500, 400
pixels = np.zeros((256, 256), dtype=np.uint16)
pixels[64:192, 64:192] = 1000
ds.PixelData = pixels.tobytes()
)";

TEST(DicomOpen, ACtSliceShowsAsAPictureThroughItsWindow) {
    TempDir media;
    const fs::path slice = media.path() / "slice.dcm";
    ASSERT_TRUE(write_pydicom_file(slice, "1.2.840.10008.5.1.4.1.1.2", kSliceLines));

    XvfbSession x{1280, 720};
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
    auto nuvra = start_logged({slice.string()}, folders.env(x.display_name(), "info"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "render loop: first frame presented", 30s)) << read_text(log);

    // The picture fills the window's height: its centre is the white square.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Rgb centre{};
    while (std::chrono::steady_clock::now() < deadline) {
        centre = x.screenshot().at(window->x + 320, window->y + 180);
        if (centre.r > 200 && centre.g > 200 && centre.b > 200) break;
        std::this_thread::sleep_for(100ms);
    }
    const Screenshot shot = x.screenshot();
    shot.save_png(test_output_dir() / "dicom_open.png");
    EXPECT_TRUE(centre.r > 200 && centre.g > 200 && centre.b > 200)
        << centre.r + 0 << "," << centre.g + 0 << "," << centre.b + 0 << "\n" << read_text(log);
    // Left of the square, inside the picture, the border is black.
    const Rgb border = shot.at(window->x + 320 - 135, window->y + 180);
    EXPECT_TRUE(border.r < 40 && border.g < 40 && border.b < 40) << border.r + 0 << "," << border.g + 0 << "," << border.b + 0;
    EXPECT_EQ(read_text(log).find("not supported yet"), std::string::npos) << read_text(log);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}


TEST(VolumeOpen, ANrrdVolumeShowsItsMiddleSliceUnderItsSegmentation) {
    TempDir media;
    // 256 x 256 x 3 bytes: the middle slice holds a white square on black, the others are black;
    // labels.nii beside it, on the same grid, marks the square as one structure.
    ASSERT_TRUE(run_tool({kDebianPython, "-c", R"(
import sys, numpy as np, nibabel as nib
volume = np.zeros((3, 256, 256), dtype=np.uint8)
volume[1, 64:192, 64:192] = 255
header = b"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 256 256 3\nencoding: raw\nspace: RAS\n"
header += b"space directions: (1,0,0) (0,1,0) (0,0,1)\n\n"
open(sys.argv[1] + "/scan.nrrd", "wb").write(header + volume.tobytes())
labels = (volume > 0).astype(np.uint8).transpose(2, 1, 0)
nib.save(nib.Nifti1Image(labels, np.eye(4)), sys.argv[1] + "/labels.nii")
)", media.path().string()}));

    XvfbSession x{1280, 720};
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
    auto nuvra = start_logged({(media.path() / "scan.nrrd").string()}, folders.env(x.display_name(), "info"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "render loop: first frame presented", 30s)) << read_text(log);

    // The square is white tinted by the structure's red; the border stays black.
    const auto reddish = [](Rgb c) { return c.r > 200 && c.g > 100 && c.g + 30 < c.r && c.b + 30 < c.r; };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Rgb centre{};
    while (std::chrono::steady_clock::now() < deadline) {
        centre = x.screenshot().at(window->x + 320, window->y + 180);
        if (reddish(centre)) break;
        std::this_thread::sleep_for(100ms);
    }
    const Screenshot shot = x.screenshot();
    shot.save_png(test_output_dir() / "volume_open.png");
    EXPECT_TRUE(reddish(centre)) << centre.r + 0 << "," << centre.g + 0 << "," << centre.b + 0 << "\n" << read_text(log);
    const Rgb border = shot.at(window->x + 320 - 135, window->y + 180);
    EXPECT_TRUE(border.r < 40 && border.g < 40 && border.b < 40) << border.r + 0 << "," << border.g + 0 << "," << border.b + 0;
    EXPECT_NE(read_text(log).find("volume: a segmentation beside the scan lies over it"), std::string::npos) << read_text(log);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test
