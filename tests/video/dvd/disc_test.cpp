// Discs authored by dvdauthor at test time: the VIDEO_TS files of a folder and of an image, the
// IFO tables, the titles with their chapters, and the .BUP fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "video/dvd/title.h"
#include "dvd_fixture.h"

namespace nuvra::video::dvd {
namespace {

namespace fs = std::filesystem;

// Two titles of three chapters (chapter marks at 0, 1 and 2 s of two 3-second files).
class AuthoredDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new nuvra::test::TempDir();
        const fs::path root = dir_->path();
        ASSERT_TRUE(test::make_dvd_mpeg(root / "a.mpg", 3));
        ASSERT_TRUE(test::make_dvd_mpeg(root / "b.mpg", 3, "blue"));
        ASSERT_TRUE(test::author_dvd(root, R"(<dvdauthor dest="disc"><vmgm/><titleset><titles>
<pgc><vob file="a.mpg" chapters="0,1,2"/></pgc>
<pgc><vob file="b.mpg" chapters="0,1,2"/></pgc>
</titles></titleset></dvdauthor>)"));
        ASSERT_TRUE(test::make_dvd_image(root / "disc", root / "disc.iso"));
    }
    static void TearDownTestSuite() { delete dir_; }
    static fs::path disc() { return dir_->path() / "disc"; }
    static nuvra::test::TempDir* dir_;
};
nuvra::test::TempDir* AuthoredDisc::dir_ = nullptr;

constexpr std::uint64_t kSecond = 10'000'000;

TEST_F(AuthoredDisc, TwoTitlesOfThreeChaptersFromFolderAndImage) {
    for (const fs::path& path : {disc(), disc() / "VIDEO_TS", dir_->path() / "disc.iso"}) {
        SCOPED_TRACE(path.string());
        auto loaded = read_vmg_ifo(path);
        ASSERT_TRUE(loaded) << loaded.error().text();
        ASSERT_EQ(loaded->titles.size(), 2u);
        for (const DiscTitle& title : loaded->titles) {
            // The source files last 3 s; chapters begin on the 15-frame GOPs nearest 0, 1 and 2 s.
            EXPECT_NEAR(static_cast<double>(title.duration), 3.0 * kSecond, 0.1 * kSecond);
            ASSERT_EQ(title.chapters.size(), 3u);
            EXPECT_EQ(title.chapters[0], 0u);
            EXPECT_NEAR(static_cast<double>(title.chapters[1]), 1.0 * kSecond, 0.51 * kSecond);
            EXPECT_NEAR(static_cast<double>(title.chapters[2]), 2.0 * kSecond, 0.51 * kSecond);
            EXPECT_LT(title.chapters[1], title.chapters[2]);
            EXPECT_EQ(title.video.width, 720);
            EXPECT_EQ(title.video.height, 480);
            EXPECT_FALSE(title.video.pal);
            std::uint64_t sum = 0;
            for (const TitleCell& cell : title.cells) sum += cell.duration;
            EXPECT_EQ(sum, title.duration);
            ASSERT_FALSE(title.audio.empty());
        }
        EXPECT_EQ(loaded->titles[0].number, 1u);
        EXPECT_EQ(loaded->titles[1].number, 2u);
    }
}

TEST_F(AuthoredDisc, BadIfoFallsBackToBackupWithAWarning) {
    nuvra::test::TempDir copy;
    fs::copy(disc(), copy.path() / "disc", fs::copy_options::recursive);
    const fs::path ifo = copy.path() / "disc" / "VIDEO_TS" / "VIDEO_TS.IFO";
    {
        std::fstream file(ifo, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write("DVDVIDEO-VTS", 12);
    }
    nuvra::test::LogCapture log;
    auto loaded = read_vmg_ifo(copy.path() / "disc");
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->titles.size(), 2u);
    EXPECT_EQ(log.matching("VIDEO_TS.IFO: not a DVDVIDEO-VMG file").size(), 1u);

    // Both copies bad: the .IFO file's error.
    fs::copy_file(ifo, copy.path() / "disc" / "VIDEO_TS" / "VIDEO_TS.BUP", fs::copy_options::overwrite_existing);
    auto failed = read_vmg_ifo(copy.path() / "disc");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "VIDEO_TS.IFO: not a DVDVIDEO-VMG file");
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Damage in the tables dvdauthor wrote: the failing table and its text, or the optional table
// dropped while the file still loads.
TEST_F(AuthoredDisc, DamagedTablesFailWithTheirTextsOrAreDropped) {
    const auto vmg = file_bytes(disc() / "VIDEO_TS" / "VIDEO_TS.IFO");
    const auto vts = file_bytes(disc() / "VIDEO_TS" / "VTS_01_0.IFO");
    ASSERT_TRUE(parse_vmg(vmg));
    ASSERT_TRUE(parse_vts(vts));
    const auto be32_at = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    const std::size_t tt_srpt = be32_at(vmg, 0xC4) * 2048;
    const std::size_t ptt = be32_at(vts, 0xC8) * 2048;
    const std::size_t first_list = ptt + be32_at(vts, ptt + 8);
    struct Case {
        const char* what;
        bool title_set_file;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {"title set beyond the count", false, [&](auto& b) { b[tt_srpt + 8 + 6] = 3; }, "TT_SRPT: title points at no title set"},
        {"no title table", false, [](auto& b) { std::fill_n(b.begin() + 0xC4, 4, 0); }, "VMGI_MAT: no title table"},
        {"title table past the end", false, [](auto& b) { b[0xC4] = 0x7F; }, "TT_SRPT lies outside the file"},
        {"first play at the end", false, [&](auto& b) {
             const auto n = static_cast<std::uint32_t>(b.size());
             b[0x84] = n >> 24, b[0x85] = n >> 16, b[0x86] = n >> 8, b[0x87] = n & 0xFF;
         }, ""},
        {"chapter at program 0", true, [&](auto& b) { b[first_list + 2] = 0, b[first_list + 3] = 0; },
         "VTS_PTT_SRPT: chapter begins at no program"},
        {"no chain table", true, [](auto& b) { std::fill_n(b.begin() + 0xCC, 4, 0); }, "VTSI_MAT: no program chain table"},
        {"time maps past the end", true, [](auto& b) { b[0xD4] = 0x7F; }, ""},
        {"short header", true, [](auto& b) { b.resize(100); }, "VTSI_MAT lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.title_set_file ? vts : vmg;
        c.damage(bytes);
        const std::string error = c.title_set_file ? (parse_vts(bytes) ? "" : parse_vts(bytes).error().text())
                                                   : (parse_vmg(bytes) ? "" : parse_vmg(bytes).error().text());
        EXPECT_EQ(error, c.error);
    }
}

TEST(DvdDiscFiles, FoldersWithoutVideoTsAreNoDisc) {
    nuvra::test::TempDir dir;
    fs::create_directories(dir.path() / "Video_Ts");
    auto none = list_disc_files(dir.path());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), dir.path().string() + " is no DVD-Video disc");
    std::ofstream(dir.path() / "Video_Ts" / "video_ts.bup") << "x";
    auto found = list_disc_files(dir.path());
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "VIDEO_TS.BUP");
}

TEST(DvdDiscFiles, IfoFilesAboveSixteenMebibytesAreRefusedUnread) {
    const DiscFile exact{"VIDEO_TS.IFO", "/nonexistent", {{0, 16u << 20}}};
    const DiscFile over{"VIDEO_TS.IFO", "/nonexistent", {{0, (16u << 20) - 10}, {0, 11}}};
    EXPECT_EQ(read_disc_file(over).error().text(), "larger than any IFO file");
    EXPECT_NE(read_disc_file(exact).error().text(), "larger than any IFO file");  // opened, then missing
}

TEST(DvdIfo, TimesAndVideoAttributes) {
    struct Case {
        std::array<std::uint8_t, 4> time;
        bool pal_default;
        std::uint32_t frames;
        bool pal;
    };
    for (const Case& c : {Case{{0x00, 0x01, 0x30, 0x45}, false, 2255, true}, Case{{0x00, 0x01, 0x30, 0x05}, true, 2255, true},
                          Case{{0x00, 0x01, 0x30, 0x05}, false, 2705, false}}) {
        const ChainTime t = dvd_time_to_frames(c.time, c.pal_default);
        EXPECT_EQ(t.frames, c.frames);
        EXPECT_EQ(t.pal, c.pal);
    }
    const VideoAttributes v = decode_video_attributes(0x51, 0x00);
    EXPECT_TRUE(v.mpeg2 && v.pal && !v.wide && v.pan_scan && !v.letterbox);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(decode_video_attributes(0x40, 3 << 3).height, 240);
    EXPECT_EQ(frames_to_time(1, false), 333'667u);
    EXPECT_EQ(frames_to_time(1, true), 400'000u);
}

TEST(DvdIfo, AngleBlocksGiveOneCellPerAngle) {
    std::vector<ChainCell> cells(5);
    const std::uint8_t modes[] = {0, 1, 2, 3, 0};
    for (std::size_t i = 0; i < 5; ++i) cells[i].block_mode = modes[i], cells[i].playback_frames = 10;
    for (auto [angle, expected] : {std::pair{1, std::vector<int>{1, 2, 5}}, std::pair{2, std::vector<int>{1, 3, 5}},
                                   std::pair{4, std::vector<int>{1, 2, 5}}}) {
        std::vector<TitleCell> out;
        collect_title_cells(out, cells, 1, 1, 255, static_cast<std::uint8_t>(angle), 0, true);
        std::vector<int> got;
        for (const TitleCell& c : out) got.push_back(c.cell);
        EXPECT_EQ(got, expected) << "angle " << angle;
    }
}

}  // namespace
}  // namespace nuvra::video::dvd
