// NRRD files written by hand: header rules, axis layouts, geometry and data encodings, read
// through the one volume entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/volume/nrrd.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::volume {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The stored values of a volume back from its 16-bit samples.
std::vector<double> values_of(const Volume& v) {
    std::vector<double> out;
    const double unit = (v.value_max - v.value_min) / 65535.0;
    for (auto s : v.samples) out.push_back(std::round(v.value_min + s * unit));
    return out;
}

class NrrdFiles : public ::testing::Test {
protected:
    std::expected<Volume, VolumeError> open(const std::string& content, const char* name = "v.nrrd") {
        test::write_file(dir_.path() / name, content);
        return open_nrrd(dir_.path() / name);
    }
    std::string error_of(const std::string& content) {
        auto v = open(content);
        return v ? std::string("opened") : v.error().message;
    }
    test::TempDir dir_;
};

TEST_F(NrrdFiles, HeaderFailures) {
    const std::string ok = "dimension: 1\nsizes: 2\ntype: uchar\nencoding: raw\n";
    struct Case { std::string content; std::string message; };
    const std::string prefix = "the volume file is not a readable NRRD volume: ";
    const Case cases[] = {
        {"NRRD00", prefix + "no NRRD magic"},
        {"NRRX0004\n" + ok + "\n\x01\x02", prefix + "no NRRD magic"},
        {"NRRD0004\ndimension: \xff\n\n", prefix + "a header line that is not text"},
        {"NRRD0004\n" + ok + "# last", prefix + "the header does not end"},
        {"NRRD0004\n" + ok + "# last\n", prefix + "the header does not end"},
        {"NRRD0004\nsizes: 2\ntype: uchar\nencoding: raw\n\n", prefix + "no dimension"},
        {"NRRD0004\ndimension: -1\n\n", prefix + "no dimension"},
        {"NRRD0004\ndimension: 1\nsizes:2\n\n", prefix + "no sizes"},
        {"NRRD0004\ndimension: 1\nsizes: 2x\n\n", prefix + "unreadable sizes"},
        {"NRRD0004\ndimension: 2\nsizes: 2\n\n", prefix + "the sizes do not match the dimension"},
        {"NRRD0004\ndimension: 1\nsizes: 0\n\n", prefix + "the sizes do not match the dimension"},
        {"NRRD0004\ndimension: 1\nsizes: 2\n\n", prefix + "no type"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: block\n\n", "the NRRD file stores its voxels as block, which is not read"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: uchar\n\n", prefix + "no encoding"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: uchar\nencoding: bzip2\n\n",
         "the NRRD file stores its voxels as bzip2 encoding, which is not read"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: uchar\nencoding: raw\nkinds: RGB-color\n\n",
         prefix + "not a grid of up to three spatial axes"},
        {"NRRD0004\ndimension: 4\nsizes: 2 2 2 2\ntype: uchar\nencoding: raw\nkinds: domain domain domain domain\n\n",
         prefix + "not a grid of up to three spatial axes"},
        {"NRRD0004\ndimension: 3\nsizes: 4294967296 4294967296 2\ntype: uchar\nencoding: raw\n\n",
         prefix + "axis sizes no file can hold"},
        {"NRRD0004\ndimension: 2\nsizes: 4294967296 1\ntype: uchar\nencoding: raw\n\n", prefix + "an axis too long"},
        {"NRRD0004\n" + ok + "data file: LIST\n\n", "the NRRD file stores its voxels as a data file split into pieces, which is not read"},
        {"NRRD0004\n" + ok + "datafile: v%03d.raw 1 4 1\n\n",
         "the NRRD file stores its voxels as a data file split into pieces, which is not read"},
        {"NRRD0004\n" + ok + "data file: /etc/passwd\n\n",
         "the volume file could not be read: its data file must be a file inside the header's folder"},
        {"NRRD0004\n" + ok + "data file: ../v.raw\n\n",
         "the volume file could not be read: its data file must be a file inside the header's folder"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: short\nencoding: text\n\n1 x\n", prefix + "unreadable text voxels"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: short\nencoding: text\n\n1 \xff\n", prefix + "text voxels that are not text"},
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: uchar\nencoding: gzip\n\nnot gzip", "opened-or-io"},
        {"NRRD0004\ndimension: 1\nsizes: 4\ntype: uchar\nencoding: raw\n\n\x01\x02", prefix + "the voxels end before the grid does"},
        // Text voxels that hold nothing at all.
        {"NRRD0004\ndimension: 1\nsizes: 2\ntype: short\nencoding: text\n\n \n", prefix + "the voxels end before the grid does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto v = open(c.content);
        ASSERT_FALSE(v);
        if (c.message == "opened-or-io") EXPECT_EQ(v.error().kind, VolumeError::Kind::Io);
        else EXPECT_EQ(v.error().message, c.message);
    }
    EXPECT_EQ(open("anything", "v.dat").error().message, "the volume file is not a readable volume: not a volume file");
}

TEST_F(NrrdFiles, HeaderForms) {
    // Line ends with carriage returns, capital keys, comments, key/value pairs, a repeated field.
    auto crlf = open("NRRD0005 anything\r\n# note\r\nDimension: 3\r\nsizes: 2 1 2\r\nsizes: 9 9 9\r\nkey:=value\r\n"
                     "type: uint8\r\nencoding: raw\r\n\r\n" + bytes_of({1, 2, 3, 4}));
    ASSERT_TRUE(crlf) << crlf.error().message;
    EXPECT_EQ(crlf->dims, (std::array<std::uint32_t, 3>{2, 1, 2}));
    EXPECT_EQ(values_of(*crlf), (std::vector<double>{1, 2, 3, 4}));

    // A detached header whose last line is a field line needs no blank line.
    test::write_file(dir_.path() / "sub" / "v.raw", bytes_of({0, 9, 0, 7}));
    test::write_file(dir_.path() / "sub" / "v.nhdr",
                     "NRRD0004\ndimension: 1\nsizes: 2\ntype: ushort\nendian: big\nencoding: raw\ndata file: v.raw\n");
    auto detached = open_nrrd(dir_.path() / "sub" / "v.nhdr");
    ASSERT_TRUE(detached) << detached.error().message;
    EXPECT_EQ(values_of(*detached), (std::vector<double>{9, 7}));
}

// The format's own tools write field values in any letter case (teem reads them so).
TEST_F(NrrdFiles, FieldValuesInAnyLetterCase) {
    auto v = open("NRRD0004\ndimension: 2\nsizes: 2 2\ntype: USHORT\nendian: BIG\nencoding: ASCII\n"
                  "kinds: DOMAIN Domain\nspace: Right-Anterior-Superior\nspace directions: (2,0,0) (0,3,0)\n\n1 2\n3 4\n");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->dims, (std::array<std::uint32_t, 3>{2, 2, 1}));
    EXPECT_EQ(values_of(*v), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(v->index_to_patient[0], -2);  // RAS: x and y turned to the patient frame
    EXPECT_DOUBLE_EQ(v->index_to_patient[5], -3);
    auto raw = open("NRRD0004\ndimension: 1\nsizes: 2\ntype: Int16\nendian: Big\nencoding: RAW\n\n" + bytes_of({0, 5, 0, 6}));
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_EQ(values_of(*raw), (std::vector<double>{5, 6}));
}

TEST_F(NrrdFiles, AxisLayouts) {
    struct Case { std::string header; std::string data; std::array<std::uint32_t, 3> dims; std::vector<double> values; };
    const Case cases[] = {
        // A time axis after three domain axes: only the first point in time.
        {"dimension: 4\nsizes: 2 1 1 2\nkinds: domain domain domain time\n", bytes_of({1, 2, 3, 4}), {2, 1, 1}, {1, 2}},
        // A colour axis first: the first component of each voxel.
        {"dimension: 4\nsizes: 3 2 1 1\nkinds: RGB-color domain domain domain\n", bytes_of({1, 2, 3, 4, 5, 6}), {2, 1, 1}, {1, 4}},
        // No kinds: the first three axes are the grid.
        {"dimension: 4\nsizes: 2 1 1 2\n", bytes_of({5, 6, 7, 8}), {2, 1, 1}, {5, 6}},
        // An axis without direction is passed over.
        {"dimension: 2\nsizes: 2 2\nspace dimension: 3\nspace directions: none (1,0,0)\n", bytes_of({1, 2, 3, 4}), {2, 1, 1}, {1, 3}},
        // Skips: lines, then bytes from the end of the data.
        {"dimension: 1\nsizes: 2\nline skip: 1\nbyte skip: -1\n", "line\n" + bytes_of({9, 9, 1, 2}), {2, 1, 1}, {1, 2}},
        {"dimension: 1\nsizes: 2\nbyteskip: 2\n", bytes_of({9, 9, 1, 2, 3}), {2, 1, 1}, {1, 2}},
        {"dimension: 1\nsizes: 4\nbyte skip: -1\n", bytes_of({1, 2, 3, 4}), {4, 1, 1}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto v = open("NRRD0004\ntype: uchar\nencoding: raw\n" + c.header + "\n" + c.data);
        ASSERT_TRUE(v) << v.error().message;
        EXPECT_EQ(v->dims, c.dims);
        EXPECT_EQ(values_of(*v), c.values);
    }
}

TEST_F(NrrdFiles, Geometry) {
    struct Case {
        std::string header;
        std::array<double, 3> x_step;
        std::array<double, 3> z_step;
        std::array<double, 3> origin;
        const char* warning;
    };
    const Case cases[] = {
        {"space: RAS\nspace directions: (0.5,0,0) (0,2,0) (0,0,3)\nspace origin: (10,20,30)\n", {-0.5, 0, 0}, {0, 0, 3}, {-10, -20, 30}, nullptr},
        {"space: left-anterior-superior\nspace directions: (0.5,1,0) (0,2,0) (0,0,3)\n", {0.5, -1, 0}, {0, 0, 3}, {0, 0, 0}, nullptr},
        {"space: scanner-xyz\nspace directions: (0.5,0,0) (0,2,0) (0,0,3)\nspace origin: (1,2)\n", {0.5, 0, 0}, {0, 0, 3}, {0, 0, 0},
         "nrrd: the space origin does not read; the grid starts at zero"},
        {"space: RAS\nspace directions: (0.5, 0, 0) (0,2,0) (0,0,3)\nspacings: -0.7 0 nan\n", {0.7, 0, 0}, {0, 0, 1}, {0, 0, 0},
         "nrrd: the space directions do not read; the grid is laid out by its spacings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        test::LogCapture log;
        auto v = open("NRRD0004\ntype: uchar\nencoding: raw\ndimension: 3\nsizes: 1 1 1\n" + c.header + "\n" + bytes_of({1}));
        ASSERT_TRUE(v) << v.error().message;
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(v->index_to_patient[i], c.x_step[i]);
            EXPECT_DOUBLE_EQ(v->index_to_patient[8 + i], c.z_step[i]);
            EXPECT_DOUBLE_EQ(v->index_to_patient[12 + i], c.origin[i]);
        }
        EXPECT_EQ(log.matching("nrrd: the space").size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(log.matching(c.warning).size(), 1u);
        }
    }
}

TEST_F(NrrdFiles, Encodings) {
    auto text = open("NRRD0004\ndimension: 1\nsizes: 3\ntype: short\nendian: big\nencoding: ascii\n\n 1.5\n-2e1 3\n");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_DOUBLE_EQ(text->value_min, -20);
    EXPECT_DOUBLE_EQ(text->value_max, 3);
    const double unit = (text->value_max - text->value_min) / 65535.0;
    EXPECT_NEAR(text->value_min + text->samples.front() * unit, 1.5, unit);  // no 16-bit rounding of 1.5

    test::write_file(dir_.path() / "plain", bytes_of({7, 0, 8, 0, 9, 0}));
    ASSERT_TRUE(test::run_tool({"gzip", "-kn", (dir_.path() / "plain").string()}));
    const std::string packed = test::read_file_text(dir_.path() / "plain.gz");
    auto gz = open("NRRD0004\ndimension: 1\nsizes: 3\ntype: uint16\nencoding: gz\n\n" + packed);
    ASSERT_TRUE(gz) << gz.error().message;
    EXPECT_EQ(values_of(*gz), (std::vector<double>{7, 8, 9}));
    auto gz_skip = open("NRRD0004\ndimension: 1\nsizes: 2\ntype: uint16\nencoding: gzip\nbyte skip: 2\n\n" + packed);
    ASSERT_TRUE(gz_skip) << gz_skip.error().message;
    EXPECT_EQ(values_of(*gz_skip), (std::vector<double>{8, 9}));
}

}  // namespace
}  // namespace nuvra::input::volume
