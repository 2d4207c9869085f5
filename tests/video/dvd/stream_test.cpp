// Stretches read as one program stream: timestamp repair across cells that restart their
// timestamps, the timestamp rewrite of one pack, NAV packs, and the title input FFmpeg demuxes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "dvd_fixture.h"
#include "support/temp_dir.h"
#include "video/dvd/title_input.h"

namespace nuvra::video::dvd {
namespace {

namespace fs = std::filesystem;

// One MPEG-2 pack holding a PES packet with PTS and DTS.
std::array<std::uint8_t, 2048> pack_with_pts(std::uint64_t pts, std::uint64_t dts) {
    std::array<std::uint8_t, 2048> s{};
    const std::uint8_t head[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8, 0, 0, 1, 0xE0, 0x07, 0xEC, 0x81, 0xC0, 10};
    std::memcpy(s.data(), head, sizeof head);
    const auto put = [&](std::size_t at, std::uint8_t top, std::uint64_t v) {
        s[at] = static_cast<std::uint8_t>(top << 4 | ((v >> 29) & 0x0E) | 1);
        s[at + 1] = static_cast<std::uint8_t>(v >> 22);
        s[at + 2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
        s[at + 3] = static_cast<std::uint8_t>(v >> 7);
        s[at + 4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
    };
    put(23, 3, pts);
    put(28, 1, dts);
    return s;
}

std::uint64_t read_ts(const std::uint8_t* b) {
    return (std::uint64_t{(b[0] >> 1) & 7u} << 30) | (std::uint64_t{b[1]} << 22) | (static_cast<std::uint64_t>(b[2] >> 1) << 15) |
           (std::uint64_t{b[3]} << 7) | (b[4] >> 1);
}

TEST(DvdStretch, TimestampRewriteWrapsAndKeepsMarkers) {
    const std::uint64_t max = (std::uint64_t{1} << 33) - 1;
    struct Case {
        std::uint64_t pts, dts, offset, new_pts, new_dts;
    };
    for (const Case& c : {Case{1000, 900, 0, 1000, 900}, Case{1000, 900, 90000, 91000, 90900}, Case{max - 10, max - 20, 30, 19, 9}}) {
        auto s = pack_with_pts(c.pts, c.dts);
        rewrite_timestamps(s, c.offset);
        EXPECT_EQ(read_ts(&s[23]), c.new_pts);
        EXPECT_EQ(read_ts(&s[28]), c.new_dts);
        EXPECT_EQ(s[23] >> 4, 3);
        EXPECT_EQ(s[28] >> 4, 1);
        for (std::size_t at : {23u, 25u, 27u, 28u, 30u, 32u}) EXPECT_EQ(s[at] & 1, 1) << at;
    }
    // A PTS flag with a header too short for it leaves the packet alone.
    auto short_header = pack_with_pts(1000, 900);
    short_header[22] = 4;
    rewrite_timestamps(short_header, 5000);
    EXPECT_EQ(read_ts(&short_header[23]), 1000u);
}

TEST(DvdStretch, ScrambledPacksAreRecognised) {
    auto clear = pack_with_pts(1000, 900);
    EXPECT_FALSE(pack_is_scrambled(clear));
    auto scrambled = clear;
    scrambled[20] |= 0x10;  // PES scrambling control 01
    EXPECT_TRUE(pack_is_scrambled(scrambled));
    scrambled[3] = 0xBB;  // no pack header: not looked at
    EXPECT_FALSE(pack_is_scrambled(scrambled));
}

TEST(DvdStretch, NavPacksAreRecognisedByTheirSubstreamIds) {
    std::array<std::uint8_t, 2048> s{};
    const std::uint8_t pack[] = {0, 0, 1, 0xBA}, pci[] = {0, 0, 1, 0xBF};
    std::memcpy(s.data(), pack, 4);
    std::memcpy(s.data() + 38, pci, 4);
    std::memcpy(s.data() + 1024, pci, 4);
    s[1030] = 1;
    s[57] = 0x00, s[58] = 0x01, s[59] = 0x02, s[60] = 0x03;
    s[1055] = 0x00, s[1056] = 0x07, s[1058] = 3;
    const NavInfo nav = parse_nav_pack(s);
    EXPECT_TRUE(nav.valid);
    EXPECT_EQ(nav.vobu_start_ptm, 0x010203u);
    EXPECT_EQ(nav.vob_id, 7);
    EXPECT_EQ(nav.cell_id, 3);
    s[1030] = 0;
    EXPECT_FALSE(parse_nav_pack(s).valid);
}

TEST(DvdStretch, VirtualNamesRoundTripAndRejectMalformedOnes) {
    const PlayStretch stretch{DvdDomain::Title, 1, 2, 0, 1, 5, 1, 0};
    EXPECT_EQ(dvd_virtual_name(stretch), "nuvra-dvd-stretch-t1-2-0-1-5-1.vob");
    const auto parsed = parse_dvd_virtual_name(fs::path("/media/disc") / dvd_virtual_name(stretch));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->disc_path, fs::path("/media/disc"));
    EXPECT_EQ(std::get<PlayStretch>(parsed->request), stretch);
    EXPECT_EQ(std::get<TitleRequest>(parse_dvd_virtual_name("/d/nuvra-dvd-title-+7.vob")->request).title, 7u);
    EXPECT_EQ(std::get<PlayStretch>(parse_dvd_virtual_name("/d/nuvra-dvd-stretch-m0-1-5000000000-1-1-1.vob")->request).menu_unit,
              5'000'000'000u);
    for (const char* bad : {"/d/nuvra-dvd-title-0.vob", "/d/nuvra-dvd-title-.vob", "/d/nuvra-dvd-title-7.VOB",
                            "/d/nuvra-dvd-stretch-x1-2-0-1-5-1.vob", "/d/nuvra-dvd-stretch-t1-2-0-1-5.vob",
                            "/d/nuvra-dvd-stretch-t1-2-0-1-5-1-1.vob", "/d/nuvra-dvd-stretch-t256-2-0-1-5-1.vob"})
        EXPECT_FALSE(parse_dvd_virtual_name(bad)) << bad;
}

TEST(DvdStretch, PaletteColours) {
    Palette palette{};
    palette[0] = {16, 128, 128};
    palette[1] = {235, 128, 128};
    palette[2] = {128, 128, 128};
    const auto rgb = palette_rgb(palette);
    EXPECT_EQ(rgb[0], 0x000000u);
    EXPECT_EQ(rgb[1], 0xFFFFFFu);
    EXPECT_EQ(rgb[2], 0x828282u);
}

// Title VOB files 1 and 2 (3 and 2 whole sectors, the second with a partial sector behind) and
// a file 4 that the missing file 3 hides; cells that span the two files and run past their end.
TEST(DvdStretch, CellsAreLaidOutAsRunsOfTheVobFilesAndReadInOrder) {
    nuvra::test::TempDir dir;
    const auto sector_bytes = [](std::uint8_t tag) { return std::string(2048, static_cast<char>(tag)); };
    std::ofstream(dir.path() / "VTS_01_1.VOB", std::ios::binary) << sector_bytes(1) << sector_bytes(2) << sector_bytes(3);
    std::ofstream(dir.path() / "VTS_01_2.VOB", std::ios::binary) << sector_bytes(4) << sector_bytes(5) << std::string(100, 'x');
    std::ofstream(dir.path() / "VTS_01_4.VOB", std::ios::binary) << sector_bytes(9);
    std::vector<DiscFile> files;
    for (const char* name : {"VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_4.VOB"})
        files.push_back(DiscFile{name, dir.path() / name, {{0, fs::file_size(dir.path() / name)}}});
    const VobFileTable table = dvd_vob_file_table(files, VobDomain{false, 1});
    ASSERT_EQ(table.files.size(), 2u);
    ASSERT_EQ(table.extents.size(), 2u);
    EXPECT_EQ(table.extents[1].first_sector, 3u);
    EXPECT_EQ(table.extents[1].sector_count, 2u);

    std::vector<TitleCell> cells(2);
    cells[0].first_sector = 1, cells[0].last_sector = 3, cells[0].vob_id = 1;
    cells[1].first_sector = 4, cells[1].last_sector = 10, cells[1].vob_id = 1, cells[1].start = 1111;
    StretchReader reader(dir.path(), table, {}, cells);
    ASSERT_EQ(reader.runs().size(), 3u);
    EXPECT_EQ(reader.runs()[1].byte_position, 0u);  // the second file's first byte
    EXPECT_EQ(reader.runs()[1].cell, 0u);
    EXPECT_EQ(reader.cells()[1].start, 10u);
    EXPECT_EQ(reader.cells()[1].group, 0u);  // same VOB, the next sector
    EXPECT_EQ(reader.total_size(), 4u * 2048);
    std::string all;
    std::array<std::uint8_t, 3000> buffer{};
    for (;;) {
        auto got = reader.read(buffer);
        ASSERT_TRUE(got) << got.error().text();
        if (*got == 0) break;
        all.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    EXPECT_EQ(all, sector_bytes(2) + sector_bytes(3) + sector_bytes(4) + sector_bytes(5));
    ASSERT_TRUE(reader.seek(input::archive::SeekOrigin::End, -2048));
    ASSERT_EQ(*reader.read(buffer), 2048u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_FALSE(reader.seek(input::archive::SeekOrigin::Current, -10'000));
}

// Two files in one chain: each begins its own timestamps, so the second cell jumps back; read
// through the stretch the video timestamps run on without a break.
TEST(DvdStretch, TimestampsAreContinuousAcrossACellWithATimestampJump) {
    nuvra::test::TempDir dir;
    ASSERT_TRUE(test::make_dvd_mpeg(dir.path() / "a.mpg", 2));
    ASSERT_TRUE(test::make_dvd_mpeg(dir.path() / "b.mpg", 2, "red"));
    ASSERT_TRUE(test::author_dvd(dir.path(), R"(<dvdauthor dest="disc"><vmgm/><titleset><titles>
<pgc><vob file="a.mpg"/><vob file="b.mpg"/></pgc></titles></titleset></dvdauthor>)"));
    auto opened = dvd_title_streams(dir.path() / "disc", TitleRequest{});
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_EQ(opened->resolved.position.cells.size(), 2u);
    AVFormatContext* context = opened->input.format_context();
    int video = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
    ASSERT_GE(video, 0);
    const AVRational base = context->streams[video]->time_base;
    AVPacket* packet = av_packet_alloc();
    std::vector<double> times;
    while (av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == video && packet->dts != AV_NOPTS_VALUE) times.push_back(packet->dts * av_q2d(base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    ASSERT_GT(times.size(), 100u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]) << i;
        EXPECT_LT(times[i] - times[i - 1], 0.1) << i;
    }
    EXPECT_NEAR(times.back() - times.front(), 4.0, 0.2);
}

}  // namespace
}  // namespace nuvra::video::dvd
