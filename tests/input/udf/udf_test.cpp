// UDF images made by genisoimage at test time, and DVD folders on disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "input/archive/path_forms.h"
#include "input/udf/udf.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::udf {
namespace {

namespace fs = std::filesystem;
using test::pattern_bytes;
using test::write_file;

class Udf : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    // An image with VIDEO_TS (and, when asked, a BDMV folder too).
    fs::path make_image(const std::string& name, bool with_bdmv) {
        const fs::path root = at(name + ".root");
        write_file(root / "VIDEO_TS" / "VIDEO_TS.IFO", pattern_bytes(5000, 1));
        write_file(root / "VIDEO_TS" / "VTS_01_1.VOB", pattern_bytes(70'000, 2));
        if (with_bdmv) write_file(root / "BDMV" / "index.bdmv", "INDX0200");
        EXPECT_TRUE(test::run_tool({"genisoimage", "-quiet", "-udf", "-o", at(name).string(), root.string()}));
        return at(name);
    }
    test::TempDir dir_;
};

TEST_F(Udf, AnImageHoldingVideoTsIsADvd) {
    const fs::path image = make_image("movie.iso", false);
    EXPECT_EQ(locate_video_ts(image), image);
    const auto kind = disc_kind_of_path(image, {});
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->kind, DiscKind::Kind::Dvd);
    EXPECT_EQ(kind->root, image);

    // The listing gives names, sizes and extents that read back the files' bytes.
    auto reader = archive::open_media_reader(image);
    ASSERT_TRUE(reader);
    auto volume = udf_read_volume(std::move(*reader));
    ASSERT_TRUE(volume) << volume.error().text();
    auto root = udf_read_file_entry(*volume, volume->root_block);
    ASSERT_TRUE(root) << root.error().text();
    auto top = udf_read_directory(*volume, root->extents);
    ASSERT_TRUE(top) << top.error().text();
    const auto video_ts = std::ranges::find_if(*top, [](const UdfEntry& e) { return e.name == "VIDEO_TS"; });
    ASSERT_NE(video_ts, top->end());
    EXPECT_TRUE(video_ts->is_folder);
    auto files = udf_read_directory(*volume, video_ts->extents);
    ASSERT_TRUE(files) << files.error().text();
    const auto vob = std::ranges::find_if(*files, [](const UdfEntry& e) { return e.name == "VTS_01_1.VOB"; });
    ASSERT_NE(vob, files->end());
    EXPECT_EQ(vob->size, 70'000u);
    std::string content;
    for (const Extent& e : vob->extents) {
        ASSERT_TRUE(archive::seek_to(*volume->reader, e.offset));
        std::string piece(e.length, '\0');
        ASSERT_TRUE(archive::read_exact(*volume->reader, std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size())));
        content += piece;
    }
    EXPECT_EQ(content, pattern_bytes(70'000, 2));
}

TEST_F(Udf, TheImageRuleAsksTheDvdQuestionFirst) {
    const fs::path image = make_image("BOTH.ISO", true);
    const BlurayRootFinder bluray = [](const fs::path& p) -> std::optional<DiscKind> {
        return DiscKind{DiscKind::Kind::Bluray, p, std::nullopt};
    };
    EXPECT_EQ(disc_kind_of_path(image, bluray)->kind, DiscKind::Kind::Dvd);
    // A folder asks the Blu-ray question first.
    fs::create_directories(at("folder"));
    EXPECT_EQ(disc_kind_of_path(at("folder"), bluray)->kind, DiscKind::Kind::Bluray);
    EXPECT_FALSE(disc_kind_of_path(at("folder"), {}));
}

TEST_F(Udf, BrokenImagesNameTheirStructure) {
    write_file(at("zero.iso"), std::string(300 * 2048, '\0'));
    auto reader = archive::open_media_reader(at("zero.iso"));
    ASSERT_TRUE(reader);
    auto volume = udf_read_volume(std::move(*reader));
    ASSERT_FALSE(volume);
    EXPECT_EQ(volume.error().text(), "the image holds no UDF anchor volume descriptor");
    write_file(at("short.iso"), "tiny");
    auto cut = udf_read_volume(std::move(*archive::open_media_reader(at("short.iso"))));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, UdfError::Kind::Io);
    EXPECT_FALSE(locate_video_ts(at("short.iso")));

    // A logical volume descriptor with a block size of 4,096.
    std::string image = test::read_file_text(make_image("lvd.iso", false));
    const std::uint32_t sequence = static_cast<std::uint8_t>(image[256 * 2048 + 20]) |
                                   static_cast<std::uint8_t>(image[256 * 2048 + 21]) << 8;
    for (std::uint32_t s = sequence; s < sequence + 16; ++s) {
        if (image[s * 2048] == 6 && image[s * 2048 + 1] == 0) image[s * 2048 + 212 + 1] = 0x10;
    }
    write_file(at("lvd.iso"), image);
    auto damaged = udf_read_volume(std::move(*archive::open_media_reader(at("lvd.iso"))));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().text(), "UDF logical volume descriptor is damaged");
}

TEST_F(Udf, DvdFolders) {
    write_file(at("M/VIDEO_TS/VIDEO_TS.IFO"), "ifo");
    write_file(at("N/video_ts/VIDEO_TS.BUP"), "bup");
    fs::create_directories(at("empty"));
    EXPECT_EQ(locate_video_ts(at("M/VIDEO_TS/VIDEO_TS.IFO")), at("M"));
    EXPECT_EQ(locate_video_ts(at("M/VIDEO_TS")), at("M"));
    EXPECT_EQ(locate_video_ts(at("M")), at("M"));
    EXPECT_EQ(locate_video_ts(at("N")), at("N"));
    EXPECT_FALSE(locate_video_ts(at("empty")));
    EXPECT_FALSE(locate_video_ts(at("missing")));
}

TEST(UdfNames, Compressions) {
    const std::uint8_t latin[] = {8, 'c', 'a', 'f', 0xE9};
    EXPECT_EQ(udf_decode_name(latin), "caf\u00e9");
    const std::uint8_t wide[] = {16, 0x00, 'A', 0x26, 0x3A, 0x00};
    EXPECT_EQ(udf_decode_name(wide), "A\u263A");  // the odd last byte is dropped
    const std::uint8_t lone[] = {16, 0xD8, 0x00, 0x00, 'x'};
    EXPECT_EQ(udf_decode_name(lone), "\uFFFDx");
    EXPECT_EQ(udf_decode_name({}), "");
}

}  // namespace
}  // namespace nuvra::input::udf
