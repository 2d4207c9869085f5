// The path forms over real files: plain files, members of archives made by zip, motion-photo
// videos and DVD names.
#include <gtest/gtest.h>

#include "input/archive/path_forms.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::archive {
namespace {

namespace fs = std::filesystem;
using test::run_tool;
using test::write_file;

class PathForms : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(at("src/dir/one.txt"), "one");
        write_file(at("src/dir/sub/two.txt"), "two");
        write_file(at("src/pages/001.jpg"), "page");
        write_file(at("src/inner.zip"), "not opened");
        ASSERT_TRUE(run_tool({"zip", "-r", "-X", "../x.zip", "dir", "pages", "inner.zip"}, at("src")));
        fs::create_directories(at("folder.zip"));
        write_file(at("plain.txt"), "plain");
    }
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    test::TempDir dir_;
};

TEST_F(PathForms, SplitFindsTheNearestArchiveThatIsAFile) {
    const struct {
        std::string path;
        std::optional<std::string> member;  // nothing: no split
    } cases[] = {
        {"x.zip/pages/001.jpg", "pages/001.jpg"},
        {"x.zip/inner.zip/c.jpg", "inner.zip/c.jpg"},  // an archive inside an archive is not opened
        {"x.zip", std::nullopt},                        // the archive itself is a plain file
        {"x.zip/../plain.txt", std::nullopt},           // ".." below the archive ends the search
        {"folder.zip/a.jpg", std::nullopt},             // a folder with an archive name
        {"missing.zip/a.jpg", std::nullopt},
        {"plain.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto split = split_container_path(at(c.path));
        ASSERT_EQ(split.has_value(), c.member.has_value()) << c.path;
        if (!split) continue;
        EXPECT_EQ(split->archive, at("x.zip")) << c.path;
        EXPECT_EQ(split->member, *c.member) << c.path;
    }
}

TEST_F(PathForms, FilesFoldersAndListings) {
    EXPECT_TRUE(entry_path_is_file(at("x.zip/dir/one.txt")));
    EXPECT_TRUE(entry_path_is_file(at("x.zip/Pages/001.JPG")));
    EXPECT_FALSE(entry_path_is_file(at("x.zip/dir")));
    EXPECT_TRUE(entry_path_is_file(at("x.zip")));
    EXPECT_FALSE(entry_path_is_file(at("folder.zip")));
    EXPECT_TRUE(is_virtual_media_path(at("x.zip/dir/one.txt")));
    EXPECT_FALSE(is_virtual_media_path(at("x.zip")));
    EXPECT_FALSE(is_virtual_media_path(at("plain.txt")));

    auto inside = read_dir_entries(at("x.zip/dir"));
    ASSERT_TRUE(inside) << inside.error().text();
    EXPECT_EQ(*inside, (std::vector<DirEntry>{{at("x.zip/dir/one.txt"), EntryKind::File},
                                              {at("x.zip/dir/sub"), EntryKind::Folder}}));
    auto top = read_dir_entries(at("x.zip"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->size(), 3u);
    auto missing = read_dir_entries(at("x.zip/nothing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

    // A real folder: a broken link counts as a linked folder; the archive-named folder is a folder.
    fs::create_symlink(at("gone"), at("broken"));
    fs::create_directory_symlink(at("src"), at("to-src"));
    auto real = read_dir_entries(dir_.path());
    ASSERT_TRUE(real);
    auto kind_of = [&](const std::string& name) {
        for (const auto& e : *real) {
            if (e.path == at(name)) return e.kind;
        }
        ADD_FAILURE() << name << " not listed";
        return EntryKind::File;
    };
    EXPECT_EQ(kind_of("broken"), EntryKind::LinkedFolder);
    EXPECT_EQ(kind_of("to-src"), EntryKind::LinkedFolder);
    EXPECT_EQ(kind_of("folder.zip"), EntryKind::Folder);
    EXPECT_EQ(kind_of("x.zip"), EntryKind::File);
}

TEST_F(PathForms, CanonicalPathsOfOneFileAgree) {
    fs::create_directory_symlink(dir_.path(), at("again"));
    auto a = canonical_media_path(at("x.zip/dir/one.txt"));
    auto b = canonical_media_path(at("again/src/../x.zip/dir/one.txt"));
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->filename(), "one.txt");
}

TEST_F(PathForms, MotionPhotoVideoIsARangeOfThePhoto) {
    const std::string photo = std::string("\xFF\xD8 photo bytes ") + "VIDEO-BYTES" + "tail";
    write_file(at("IMG_1.jpg"), photo);
    write_file(at("none.JPG"), "\xFF\xD8 no video");
    set_motion_photo_locator([](const fs::path& p) -> std::optional<MotionPhotoVideo> {
        auto bytes = read_file_bytes(p);
        if (!bytes) return std::nullopt;
        const std::string text(bytes->begin(), bytes->end());
        const auto at = text.find("VIDEO-BYTES");
        if (at == std::string::npos) return std::nullopt;
        return MotionPhotoVideo{at, 11};
    });
    const fs::path video = at("IMG_1.jpg/IMG_1.mp4");
    EXPECT_EQ(motion_photo_video_parent(video), at("IMG_1.jpg"));
    EXPECT_EQ(motion_photo_video_parent(at("IMG_1.jpg/IMG_1.MP4")), std::nullopt);  // the video's name is exact
    EXPECT_TRUE(is_virtual_media_path(video));
    EXPECT_TRUE(entry_path_is_file(video));
    auto bytes = read_file_bytes(video);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "VIDEO-BYTES");
    EXPECT_EQ(virtual_file_len(video).value_or(0), 11u);

    // A photo that holds no video: still virtual, but not a file and not found when opened.
    const fs::path nothing = at("none.JPG/none.mp4");
    EXPECT_TRUE(is_virtual_media_path(nothing));
    EXPECT_FALSE(entry_path_is_file(nothing));
    auto opened = open_media_reader(nothing);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::NotFound);
    set_motion_photo_locator(nullptr);
}

TEST(DvdNames, TitleAndStretchForms) {
    const struct {
        const char* path;
        bool is_dvd;
    } cases[] = {
        {"/disc/nuvra-dvd-title-3.vob", true},
        {"/disc/nuvra-dvd-title-+12.vob", true},
        {"/disc/nuvra-dvd-title-0.vob", false},
        {"/disc/nuvra-dvd-title-4294967296.vob", false},
        {"/disc/nuvra-dvd-stretch-t1-2-0-1-5-1.vob", true},
        {"/disc/nuvra-dvd-stretch-x1-2-0-1-5-1.vob", false},
        {"/disc/nuvra-dvd-stretch-t1-2-0-1-5.vob", false},
        {"/disc/nuvra-dvd-stretch-t256-2-0-1-5-1.vob", false},
        {"nuvra-dvd-title-3.vob", false},  // no parent folder
        {"/disc/nuvra-dvd-title-3.VOB", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_dvd_virtual_name(c.path), c.is_dvd) << c.path;
        EXPECT_EQ(is_virtual_media_path(c.path), c.is_dvd) << c.path;
    }
}

}  // namespace
}  // namespace nuvra::input::archive
