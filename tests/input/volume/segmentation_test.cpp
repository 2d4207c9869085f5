// Label maps, label tables, mask folders and the pairing of segmentations with scans, on NIfTI
// files written by nibabel at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/volume/nifti.h"
#include "input/volume/segmentation.h"
#include "input/volume/volume_reader.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::volume {
namespace {

namespace fs = std::filesystem;

// save(name, values, dtype, shape, affine, intent, table): a NIfTI-1 file in the test folder.
constexpr const char* kPrelude = R"(
import os, sys, numpy as np, nibabel as nib
os.chdir(sys.argv[1])
def save(name, values, dtype, shape=None, affine=None, intent=None, table=None):
    data = np.asarray(values, dtype=dtype)
    data = data.reshape(shape if shape else (data.size, 1, 1), order="F")
    img = nib.Nifti1Image(data, np.eye(4) if affine is None else np.asarray(affine, dtype=float))
    img.set_data_dtype(dtype)
    if intent:
        img.header.set_intent(intent)
    if table:
        img.header.extensions.append(nib.nifti1.Nifti1Extension(0, table.encode()))
    os.makedirs(os.path.dirname(name) or ".", exist_ok=True)
    nib.save(img, name)
)";

class Segmentations : public ::testing::Test {
protected:
    void make(const std::string& script) {
        ASSERT_TRUE(test::run_tool({"/usr/bin/python3", "-c", std::string(kPrelude) + script, dir_.path().string()}))
            << script;
    }
    fs::path at(const char* name) const { return dir_.path() / name; }
    std::expected<std::optional<LabelMap>, VolumeError> labels_of(const char* name) const {
        return read_nifti_voxels(test::read_bytes(at(name)));
    }
    test::TempDir dir_;
};

TEST_F(Segmentations, LabelMapValues) {
    make(R"(
save("u8.nii.gz", [0, 3, 7], np.uint8)
save("f32.nii", [0, 2, 1, 0], np.float32)
save("half.nii", [0, 1, 1.5], np.float32)
save("negative.nii", [0, -1], np.int16)
save("large.nii", [12, 70000, 5000, 0, 70000], np.uint32)
save("u255.nii", np.arange(256), np.uint16)
save("u256.nii", np.arange(257), np.uint16)
save("time.nii", [0, 5, 9, 9], np.uint8, shape=(2, 1, 1, 2))
save("slope_a.nii", [2, 3], np.int16)
save("slope_b.nii", [2, 4], np.int16)
)");
    // scl_slope 0.5 written into the two files nibabel saved unscaled.
    for (const char* name : {"slope_a.nii", "slope_b.nii"}) {
        auto bytes = test::read_bytes(at(name));
        const float half = 0.5f;
        std::memcpy(bytes.data() + 112, &half, 4);
        test::write_bytes(at(name), bytes);
    }
    struct Case { const char* name; std::vector<std::uint64_t> labels; std::vector<std::uint8_t> voxels; };
    const Case cases[] = {
        {"u8.nii.gz", {3, 7}, {0, 1, 2}},
        {"f32.nii", {1, 2}, {0, 2, 1, 0}},
        {"half.nii", {}, {}},
        {"negative.nii", {}, {}},
        {"large.nii", {12, 5000, 70000}, {1, 3, 2, 0, 3}},
        {"u256.nii", {}, {}},
        {"time.nii", {5}, {0, 1}},
        {"slope_a.nii", {}, {}},
        {"slope_b.nii", {1, 2}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = labels_of(c.name);
        ASSERT_TRUE(map) << map.error().message;
        if (c.labels.empty()) {
            EXPECT_FALSE(*map) << "read as a label map";
            continue;
        }
        ASSERT_TRUE(*map) << "not read as a label map";
        EXPECT_EQ((*map)->labels, c.labels);
        EXPECT_EQ((*map)->voxels, c.voxels);
    }
    auto full = labels_of("u255.nii");
    ASSERT_TRUE(full && *full);
    EXPECT_EQ((*full)->labels.size(), 255u);
    EXPECT_EQ((*full)->voxels.back(), 255);
}

TEST_F(Segmentations, LabelTablesNameAndColourStructures) {
    make(R"(
table = '<?xml version="1.0"?><LabelTable><Label Key=" +7 " Red="1" Green="0.5" Blue="0">left_kidney</Label>' \
        '<Label Key="7" Red="0" Green="0" Blue="1">second</Label><Label Key="9" Red="1" Green="1">  liver  </Label>' \
        '<Label Key="-1">bad</Label><Label Key="12"/></LabelTable>'
save("labelled.nii", [0, 7, 9, 12, 20], np.uint8, table=table)
save("float_label.nii", [0.0, 1.0], np.float32, intent="label")
save("plain.nii", [0, 1], np.uint8)
)");
    auto map = labels_of("labelled.nii");
    ASSERT_TRUE(map && *map);
    const auto segmentation = label_map_to_segmentation(std::move(**map));
    ASSERT_EQ(segmentation.structures.size(), 4u);
    EXPECT_EQ(segmentation.structures[0].name, "left kidney");
    EXPECT_EQ(segmentation.structures[0].colour, (std::array<std::uint8_t, 3>{255, 128, 0}));
    EXPECT_EQ(segmentation.structures[1].name, "liver");
    EXPECT_EQ(segmentation.structures[1].colour, structure_colour(1));  // no Blue: no colour of its own
    EXPECT_FALSE(segmentation.structures[2].name);                       // 12 self-closing: no entry
    EXPECT_EQ(segmentation.structures[3].colour, structure_colour(3));
    EXPECT_EQ(segmentation.voxels, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));

    struct Probe { const char* name; bool integer; bool labelled; };
    for (const Probe& p : {Probe{"labelled.nii", true, true}, Probe{"float_label.nii", false, true},
                           Probe{"plain.nii", true, false}}) {
        auto probe = open_nifti_volume(test::read_bytes(at(p.name)));
        ASSERT_TRUE(probe) << p.name;
        EXPECT_EQ(probe->integer_samples, p.integer) << p.name;
        EXPECT_EQ(probe->labelled, p.labelled) << p.name;
    }
    // The extension's text ends at its last character, not at the NULs padding it.
    const auto bytes = test::read_bytes(at("labelled.nii"));
    const auto header = open_nifti(bytes);
    ASSERT_TRUE(header);
    const auto tables = find_label_tables(bytes, header->vox_offset, false, false);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_TRUE(tables[0].ends_with("</LabelTable>"));

    // A broken document keeps the entries before the error; a nested Label drops the outer one.
    const std::string_view texts[] = {R"(<LabelTable><Label Key="1">a</Label><Label Key="2">b</Labl></LabelTable>)",
                                      R"(<T><Label Key="3">outer<Label Key="4">in<![CDATA[ner]]></Label></Label></T>)"};
    const auto entries = label_table_entries(texts);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, 1u);
    EXPECT_EQ(entries[1].key, 4u);
    EXPECT_EQ(entries[1].name, "inner");
}

TEST(StructureColours, GoldenRatioHueWalk) {
    const std::array<std::array<std::uint8_t, 3>, 6> expected{
        {{242, 85, 85}, {85, 131, 242}, {177, 242, 85}, {242, 85, 223}, {85, 242, 216}, {242, 170, 85}}};
    for (std::size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(structure_colour(n), expected[n]) << n;
}

TEST_F(Segmentations, NameHints) {
    for (const char* name : {"CT_Seg.nii.gz", "labels.nii", "Brain-Mask.nii", "Segmentations"})
        EXPECT_TRUE(segmentation_name_hint(fs::path("/d") / name)) << name;
    for (const char* name : {"scan.nii.gz", "t1.nii", "mas\xffk.nii"}) EXPECT_FALSE(segmentation_name_hint(fs::path("/d") / name)) << name;
}

TEST_F(Segmentations, VolumeReaderUndoesGzipByContent) {
    make(R"(
save("plain.nii", [1, 2, 3], np.uint8)
save("packed.nii.gz", [1, 2, 3], np.uint8)
os.rename("plain.nii", "plain.nii.gz")
)");
    const auto plain = read_volume_file(at("plain.nii.gz"));
    const auto packed = read_volume_file(at("packed.nii.gz"));
    ASSERT_TRUE(plain && packed);
    EXPECT_EQ(*plain, test::read_bytes(at("plain.nii.gz")));
    EXPECT_EQ(*packed, *plain);
    EXPECT_FALSE(read_volume_file(at("missing.nii")));
}

TEST_F(Segmentations, MaskFolderOneStructurePerFile) {
    // Four voxels; Liver marks 0 and 1, spleen_left 1 and 2: the later file in path order keeps 1.
    // Liver's voxels start past the header bytes read first (a long extension), compressed.
    make(R"(
save("masks/Liver.nii.gz", [1, 1, 0, 0], np.uint8, table="<LabelTable>" + " " * 1000 + "</LabelTable>")
save("masks/spleen_left.NII.GZ", [0, 2, 2, 0], np.int16)
save("masks/x_float.nii", [0, 1, 0, 0], np.float32)
save("masks/y_other_grid.nii", [0, 1, 0], np.uint8)
save("masks/z_zeros.nii", [0, 0, 0, 0], np.uint8)
open("masks/notes.txt", "w").write("not a mask")
save("scan.nii", [5, 6, 7, 8], np.int16)
)");
    const auto scan = open_nifti_volume(test::read_bytes(at("scan.nii")));
    ASSERT_TRUE(scan);
    test::LogCapture log;
    const auto segmentation = open_mask_folder(at("masks"), scan->dims, scan->index_to_patient);
    ASSERT_TRUE(segmentation);
    ASSERT_EQ(segmentation->structures.size(), 2u);
    EXPECT_EQ(segmentation->structures[0].name, "Liver");
    EXPECT_EQ(segmentation->structures[0].colour, (std::array<std::uint8_t, 3>{242, 85, 85}));
    EXPECT_EQ(segmentation->structures[1].name, "spleen left");
    EXPECT_EQ(segmentation->structures[1].colour, (std::array<std::uint8_t, 3>{85, 131, 242}));
    EXPECT_EQ(segmentation->voxels, (std::vector<std::uint8_t>{1, 2, 2, 0}));
    EXPECT_EQ(log.matching("left_out=3").size(), 1u) << testing::PrintToString(log.lines());

    make(R"(save("empty_masks/zeros.nii", [0, 0, 0, 0], np.uint8))");
    EXPECT_FALSE(open_mask_folder(at("empty_masks"), scan->dims, scan->index_to_patient));
}

TEST_F(Segmentations, PairingWithTheScanBeside) {
    make(R"(
save("same/ct.nii.gz", [10, 20, 30, 40], np.int16)
save("same/ct_seg.nii.gz", [0, 1, 1, 0], np.uint8)
save("other/ct.nii.gz", [10, 20, 30, 40], np.int16, affine=np.diag([2, 1, 1, 1]))
save("other/ct_seg.nii.gz", [0, 1, 1, 0], np.uint8)
save("other/labels.nii.gz", [0, 1, 1, 0], np.uint8)
save("float/ct.nii", [10, 20, 30, 40], np.int16)
save("float/labels.nii", [0, 1, 1, 0], np.float32)
save("float/masks/organ.nii", [0, 0, 1, 1], np.uint8)
save("data/liver.nii.gz", [0, 1, 1, 0], np.uint8, intent="label")
save("data/t1.nii", [1, 2, 3, 4], np.int16)
save("segmentation/liver.nii.gz", [0, 1, 1, 0], np.uint8)
save("segmentation/spleen.nii.gz", [1, 0, 0, 0], np.uint8)
save("scan.nii", [1, 2, 3, 4], np.int16)
)");
    auto map_of = [&](const char* name) {
        auto map = labels_of(name);
        EXPECT_TRUE(map && *map) << name;
        return std::move(**map);
    };
    {
        auto [scan, segmentation] = attach_segmentation(at("same/ct_seg.nii.gz"), map_of("same/ct_seg.nii.gz"));
        EXPECT_EQ(scan.dims, (std::array<std::uint32_t, 3>{4, 1, 1}));
        EXPECT_GT(scan.value_max, 39);  // ct.nii.gz, not a blank scan
        EXPECT_EQ(segmentation.voxels, (std::vector<std::uint8_t>{0, 1, 1, 0}));
    }
    {
        test::LogCapture log;
        auto [scan, segmentation] = attach_segmentation(at("other/ct_seg.nii.gz"), map_of("other/ct_seg.nii.gz"));
        EXPECT_EQ(scan.value_max, 1);
        EXPECT_EQ(scan.samples, (std::vector<std::uint16_t>(4, 0)));
        EXPECT_EQ(scan.index_to_patient, segmentation.index_to_patient);
        EXPECT_EQ(log.matching("volume: a segmentation without a scan beside it, drawn alone").size(), 1u);
    }
    {
        // Single label in a folder named segmentation: every mask there, the scan from the parent.
        auto [segmentation, folder] = open_segmentation_folder(at("segmentation/liver.nii.gz"), map_of("segmentation/liver.nii.gz"));
        EXPECT_EQ(segmentation.structures.size(), 2u);
        EXPECT_EQ(folder, dir_.path());
        auto [own, data] = open_segmentation_folder(at("data/liver.nii.gz"), map_of("data/liver.nii.gz"));
        EXPECT_EQ(own.structures.size(), 1u);
        EXPECT_EQ(data, at("data"));
        auto [scan, with_scan] = attach_segmentation(at("segmentation/liver.nii.gz"), map_of("segmentation/liver.nii.gz"));
        EXPECT_GT(scan.value_max, 3);  // scan.nii from the parent folder
    }

    const auto probe = open_nifti_volume(test::read_bytes(at("scan.nii")));
    ASSERT_TRUE(probe);
    {
        test::LogCapture log;
        const auto other = open_nifti_volume(*read_volume_file(at("other/ct.nii.gz")));
        ASSERT_TRUE(other);
        EXPECT_FALSE(open_scan_with_segmentation(at("other/ct.nii.gz"), other->dims, other->index_to_patient));
        EXPECT_EQ(log.matching("volume: a segmentation beside the scan lies on another grid and is left out").size(), 2u);
    }
    {
        // A float label file is not considered; the masks folder is.
        auto found = open_scan_with_segmentation(at("float/ct.nii"), probe->dims, probe->index_to_patient);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->structures.at(0).name, "organ");
    }
    auto same = open_scan_with_segmentation(at("same/ct.nii.gz"), probe->dims, probe->index_to_patient);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->voxels, (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST_F(Segmentations, AnNrrdScanFindsItsLabelFile) {
    make(R"(save("labels.nii", [0, 1, 2, 0], np.uint8))");
    test::write_file(at("scan.nrrd"), std::string("NRRD0004\ntype: uchar\ndimension: 3\nsizes: 4 1 1\nencoding: raw\n"
                                                  "space: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n\n") +
                                          std::string("\x01\x02\x03\x04", 4));
    const auto probe = open_nifti_volume(test::read_bytes(at("labels.nii")));
    ASSERT_TRUE(probe);
    auto found = open_scan_with_segmentation(at("scan.nrrd"), probe->dims, probe->index_to_patient);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->structures.size(), 2u);
}

// A scan of 0.5 x 0.8 x 2.5 mm voxels, turned a little about z and placed at (-100, 40, 12).
std::array<double, 16> turned_grid() {
    const double c = std::cos(0.3), s = std::sin(0.3);
    return {0.5 * c, 0.5 * s, 0, 0, -0.8 * s, 0.8 * c, 0, 0, 0, 0, 2.5, 0, -100, 40, 12, 1};
}

TEST(GridFit, SizesMustMatchAndSpacingOriginAndDirectionWithinTolerance) {
    const std::array<std::uint32_t, 3> dims{512, 512, 40};
    const std::array<double, 16> scan = turned_grid();
    struct Case {
        const char* what;
        std::array<std::uint32_t, 3> dims;
        std::size_t entry;  // the matrix entry changed
        double by;
        bool fits;
    } cases[] = {
        {"the same grid", dims, 0, 0, true},
        {"another size", {512, 512, 41}, 0, 0, false},
        {"axes in another order", {512, 40, 512}, 0, 0, false},
        {"a spacing rounded in its fifth digit", dims, 10, 0.0001, true},
        {"a thicker slice", dims, 10, 0.01, false},
        {"a spacing off by a tenth of a percent", dims, 0, 0.0005, false},
        {"an origin written with three decimals", dims, 12, 0.0004, true},
        {"an origin a fifth of a voxel off", dims, 13, 0.1, false},
        {"an axis tilted", dims, 2, 0.01, false},
        {"a NaN origin", dims, 14, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<double, 16> other = scan;
        other[c.entry] += c.by;
        EXPECT_EQ(grid_fits(dims, scan, c.dims, other), c.fits);
    }
    std::array<double, 16> flat = scan;
    flat[10] = 0;  // a scan without a slice thickness holds nothing to lay over
    EXPECT_FALSE(grid_fits(dims, flat, dims, flat));
}

TEST_F(Segmentations, ADroppedFileIsLaidOverOnlyWhenItHoldsLabelsOnTheScansGrid) {
    make(R"(
save("scan.nii", [100.5, 7.25, 300, 2], np.float32)
save("labels.nii.gz", [0, 4, 9, 4], np.uint8)
save("shifted.nii", [0, 4, 9, 4], np.uint8, affine=[[1,0,0,5],[0,1,0,0],[0,0,1,0],[0,0,0,1]])
save("longer.nii", [0, 4, 9, 4, 1], np.uint8)
save("ct.nii", list(range(0, 4000, 10)), np.int16, shape=(400, 1, 1))
)");
    test::write_file(at("labels.nrrd"), std::string("NRRD0004\ntype: short\ndimension: 3\nsizes: 4 1 1\nencoding: raw\n"
                                                    "endian: little\nspace: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n\n") +
                                            std::string("\x00\x00\x02\x00\x02\x00\x07\x00", 8));
    const auto probe = open_nifti_volume(test::read_bytes(at("scan.nii")));
    ASSERT_TRUE(probe);
    const auto read = [&](const char* name) { return read_dropped_segmentation(at(name), probe->dims, probe->index_to_patient); };

    const auto labels = read("labels.nii.gz");
    ASSERT_TRUE(labels && *labels);
    EXPECT_EQ((*labels)->voxels, (std::vector<std::uint8_t>{0, 1, 2, 1}));
    EXPECT_EQ((*labels)->structures.size(), 2u);
    EXPECT_EQ((*labels)->dims, probe->dims);

    const auto nrrd = read("labels.nrrd");  // labels of another format, on the same grid
    ASSERT_TRUE(nrrd && *nrrd);
    EXPECT_EQ((*nrrd)->voxels, (std::vector<std::uint8_t>{0, 1, 1, 2}));

    for (const char* other : {"shifted.nii", "longer.nii", "scan.nii"}) {
        SCOPED_TRACE(other);
        const auto result = read(other);
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    // A scan on the same grid with more than 255 values is a scan, not labels.
    const auto ct = open_nifti_volume(test::read_bytes(at("ct.nii")));
    ASSERT_TRUE(ct);
    const auto scan = read_dropped_segmentation(at("ct.nii"), ct->dims, ct->index_to_patient);
    ASSERT_TRUE(scan);
    EXPECT_FALSE(*scan);
    EXPECT_FALSE(read("missing.nii"));
}

}  // namespace
}  // namespace nuvra::input::volume
