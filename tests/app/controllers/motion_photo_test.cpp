// Motion photos on real files: a JPEG whose XMP points at the MP4 appended to it plays that video
// through the open worker; one whose appended bytes do not play falls back to the photo.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/controllers/motion_photo.h"
#include "app/controllers/open_worker.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::controllers {
namespace {

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// `photo` with an XMP segment (older micro-video form: the video's offset from the file's end)
// right after its start marker, and `video` appended.
std::filesystem::path make_motion_photo(const std::filesystem::path& folder, const std::string& photo,
                                        const std::string& video) {
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                            R"(<rdf:Description xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" GCamera:MicroVideo="1" )"
                            R"(GCamera:MicroVideoOffset=")" + std::to_string(video.size()) +
                            R"("/></rdf:RDF></x:xmpmeta>)";
    const std::size_t segment = xmp.size() + 2;
    std::string file = photo.substr(0, 2) + "\xFF\xE1" + static_cast<char>(segment >> 8) + static_cast<char>(segment & 0xFF) +
                       xmp + photo.substr(2) + video;
    const auto path = folder / "PXL_1.jpg";
    std::ofstream(path, std::ios::binary) << file;
    return path;
}

struct MotionPhotoFiles : ::testing::Test {
    static void SetUpTestSuite() { install_motion_photo_locator(); }
    test::TempDir dir;
    std::string photo, video;
    void SetUp() override {
        const auto jpeg = dir.path() / "still.jpg", mp4 = dir.path() / "clip.mp4";
        ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "color=red:s=320x240", "-frames:v", "1", jpeg.string()}));
        ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "1", "-pix_fmt", "yuv420p", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-movflags", "+faststart", mp4.string()}));
        photo = read_bytes(jpeg);
        video = read_bytes(mp4);
    }
};

TEST_F(MotionPhotoFiles, TheAppendedVideoIsFoundAndPlays) {
    const auto path = make_motion_photo(dir.path(), photo, video);
    const auto found = locate_motion_photo_video(path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (MotionPhotoVideo{.offset = std::filesystem::file_size(path) - video.size(), .length = video.size(),
                                        .kind = MotionPhotoKind::GoogleMicroVideo}));
    const OpenHandOver opened = run_open_worker(path.string(), 1, {});
    ASSERT_TRUE(opened.result.has_value()) << opened.result.error().message();
    EXPECT_TRUE(opened.motion_photo);
    EXPECT_EQ(opened.path, path.string());
    EXPECT_TRUE(std::holds_alternative<render_loop::load_file::OpenedVideo>(opened.result->source));

    // Asked to show the photo: no video is looked for.
    const OpenHandOver still = run_open_worker(path.string(), 2, {}, {.skip_motion_photo = true});
    EXPECT_FALSE(still.motion_photo);
}

TEST_F(MotionPhotoFiles, AVideoThatDoesNotPlayFallsBackToThePhoto) {
    std::string broken = video.substr(0, 32) + std::string(4096, '\x5a');  // an "ftyp" box, then nothing playable
    const auto path = make_motion_photo(dir.path(), photo, broken);
    ASSERT_TRUE(locate_motion_photo_video(path).has_value());
    const OpenHandOver opened = run_open_worker(path.string(), 1, {});
    ASSERT_TRUE(opened.result.has_value()) << opened.result.error().message();
    EXPECT_FALSE(opened.motion_photo);
    EXPECT_FALSE(std::holds_alternative<render_loop::load_file::OpenedVideo>(opened.result->source));
}

TEST(MotionPhoto, APlainJpegOrAnotherNameHoldsNoVideo) {
    test::TempDir dir;
    const auto jpeg = dir.path() / "plain.jpg";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "color=red:s=64x64", "-frames:v", "1", jpeg.string()}));
    EXPECT_FALSE(locate_motion_photo_video(jpeg).has_value());
    EXPECT_FALSE(locate_motion_photo_video(dir.path() / "missing.jpg").has_value());
    EXPECT_EQ(motion_photo_video_path("/pics/IMG_1.jpg"), std::filesystem::path("/pics/IMG_1.jpg/IMG_1.mp4"));
}

}  // namespace
}  // namespace nuvra::app::controllers
