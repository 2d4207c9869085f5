// A label map handed to the running program while it shows a scan: on the scan's grid it is laid
// over the shown slice in colour; on another grid it opens as a volume of its own.
#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

// 128 x 128 x 3 bytes: the middle slice holds a white square on black. organs.nii marks the square
// on the same grid; small.nii is a label map of a 64 x 64 x 3 grid. Each in a folder of its own,
// so that nothing is found beside the scan when it opens.
constexpr const char* kVolumes = R"(
import os, sys, numpy as np, nibabel as nib
root = sys.argv[1]
for folder in ("scan", "same", "other"):
    os.makedirs(root + "/" + folder)
volume = np.zeros((3, 128, 128), dtype=np.uint8)
volume[1, 32:96, 32:96] = 255
header = b"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 128 128 3\nencoding: raw\nspace: RAS\n"
header += b"space directions: (1,0,0) (0,1,0) (0,0,1)\n\n"
open(root + "/scan/scan.nrrd", "wb").write(header + volume.tobytes())
labels = (volume > 0).astype(np.uint8).transpose(2, 1, 0) * 3
nib.save(nib.Nifti1Image(labels, np.eye(4)), root + "/same/organs.nii")
nib.save(nib.Nifti1Image(labels[::2, ::2, :].copy(), np.eye(4)), root + "/other/small.nii")
)";

bool is_white(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
// White tinted by the first structure's colour.
bool is_tinted(Rgb c) { return c.r > 200 && c.g > 100 && c.g + 30 < c.r && c.b + 30 < c.r; }

struct VolumeRun : WindowedRun {
    explicit VolumeRun(const fs::path& file) {
        start(R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})",
              {file.string()});
    }
    template <class Match>
    bool shows(Match matches, const char* png) {
        const bool seen = wait_for_screen(window->x + 320, window->y + 180, matches);
        x.screenshot().save_png(test_output_dir() / png);
        return seen;
    }
    // A second start of the program with `file`: it hands the file to this one and ends.
    void hand_over(const fs::path& file, const std::string& name) {
        const fs::path second_log = folders.root.path() / (name + ".log");
        auto second = start_logged({file.string()}, folders.env(x.display_name()), second_log);
        EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << read_text(second_log);
    }
};

TEST(SegmentationDrop, ALabelMapOnTheScansGridIsLaidOverAndOneOfAnotherGridOpensAsItself) {
    TempDir media;
    ASSERT_TRUE(run_tool({"/usr/bin/python3", "-c", kVolumes, media.path().string()}));
    VolumeRun run(media.path() / "scan" / "scan.nrrd");
    ASSERT_TRUE(run.window) << read_text(run.log);
    // The start screen is white in the middle too: the scan is shown once its slice is in.
    ASSERT_TRUE(wait_for_text(run.log, "image opened: 128x128", 30s)) << read_text(run.log);
    ASSERT_TRUE(run.shows(is_white, "segmentation_drop_scan.png")) << read_text(run.log);

    run.hand_over(media.path() / "same" / "organs.nii", "second");
    ASSERT_TRUE(wait_for_text(run.log, "volume: a dropped segmentation lies over the scan", 20s)) << read_text(run.log);
    EXPECT_NE(read_text(run.log).find("structures=1"), std::string::npos) << read_text(run.log);
    EXPECT_TRUE(run.shows(is_tinted, "segmentation_drop_laid.png")) << read_text(run.log);
    // The scan is shown again, not the label map as an entry of the list.
    EXPECT_EQ(read_text(run.log).find("playlist: appended"), std::string::npos) << read_text(run.log);

    run.hand_over(media.path() / "other" / "small.nii", "third");
    ASSERT_TRUE(wait_for_text(run.log, "volume: a dropped segmentation is of another scan, opened as itself", 20s))
        << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "volume 64x64x3: showing slice 1", 20s)) << read_text(run.log);
    // Its values shown as a scan: the square is white again, with no structure laid over it.
    EXPECT_TRUE(run.shows(is_white, "segmentation_drop_other.png")) << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
