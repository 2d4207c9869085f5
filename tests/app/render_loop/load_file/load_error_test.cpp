// Every load failure's text and the notice it chooses; and the routes of this build that still
// refuse their files.
#include <gtest/gtest.h>

#include <fstream>

#include "app/render_loop/load_file/failure_notice.h"
#include "app/render_loop/load_file/load_error.h"
#include "app/render_loop/load_file/opener.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/run_tool.h"
#include "video/dvd/dvd_fixture.h"

namespace nuvra::app::render_loop::load_file {
namespace {

struct FailureCase {
    const char* name;
    LoadError error;
    const char* path;
    const char* message;
    const char* key;
};

std::vector<FailureCase> failure_cases() {
    using video::VideoOpenError;
    input::volume::VolumeError volume{.kind = input::volume::VolumeError::Kind::UnsupportedSampleType,
                                      .message = "the NRRD file stores its voxels as int64, which is not read"};
    dicom::DicomError dicom{.kind = dicom::DicomError::Kind::NoImage, .message = "this DICOM object contains no image"};
    return {
        {"image", {input::image::ImageDecodeError::zero_dimensions(0, 10)}, "/p/a.jpg", "image has zero dimensions: 0x10",
         "error.imageError"},
        {"dicom", {dicom}, "/p/scan.dcm", "this DICOM object contains no image", "error.videoError"},
        {"volume", {volume}, "/p/v.nrrd", "the NRRD file stores its voxels as int64, which is not read", "error.videoError"},
        {"ffmpeg", {LoadError::FfmpegFailure{"audio probe", "Invalid data found when processing input"}}, "/p/a.mp3",
         "audio probe: Invalid data found when processing input", "error.videoError"},
        {"video", {VideoOpenError::no_video_stream()}, "/p/a.mkv", "no video stream in container", "error.videoError"},
        {"read", {LoadError::ReadFailure{"/p/a.png", "No such file or directory"}}, "/p/a.png",
         "read /p/a.png: No such file or directory", "error.imageError"},
        {"not container", {LoadError::NotContainer{"/p/a.mpo", "mpo", "MPO"}}, "/p/a.mpo",
         "file /p/a.mpo has a mpo extension but is not a valid MPO container", "error.imageError"},
        {"mpo empty", {LoadError::MpoEmpty{}}, "/p/a.mpo", "mpo has no images", "error.imageError"},
        {"heif", {LoadError::HeifFailure{"/p/a.heic", {"no primary item"}}}, "/p/a.heic", "read /p/a.heic: no primary item",
         "error.imageError"},
        {"raw", {LoadError::RawDevelopFailure{"/p/a.nef", {"open RAW file: bad"}}}, "/p/a.nef",
         "develop /p/a.nef: open RAW file: bad", "error.imageError"},
        {"svg", {LoadError::SvgFailure{"/p/a.svg", {.kind = SvgRenderError::Kind::Canvas, .width = 9, .height = 8}}}, "/p/a.svg",
         "render /p/a.svg: no 9x8 canvas could be allocated", "error.imageError"},
        {"unreadable disc", {LoadError::UnreadableDisc{VideoOpenError::no_video_stream()}}, "/p/disc.iso", "not a readable disc: no video stream in container",
         "error.videoError"},
        {"disc in archive", {LoadError::DiscInArchive{}}, "/p/a.zip/BDMV", "disc images and Blu-ray folders cannot be played from inside an archive",
         "toast.discInArchive"},
        {"media server", {MediaServerError{.kind = MediaServerError::Kind::UnknownServer, .name = "abc"}}, "jellyfin://abc/1",
         "the media server did not hand over the item: server abc is not known", "error.videoError"},
        {"sign-in", {MediaServerError{.kind = MediaServerError::Kind::SignInNeeded, .name = "abc"}}, "jellyfin://abc/1",
         "the media server did not hand over the item: server abc needs a sign-in", "toast.library.signInNeeded"},
        {"capture", {CaptureDeviceError{.kind = CaptureDeviceError::Kind::NoVideo}}, "capture:cam",
         "the capture device delivered no video - another application may be using it", "error.captureDeviceNoVideo"},
        {"not yet", {LoadError::not_supported_yet("GIF pictures")}, "/p/a.gif", "GIF pictures are not supported yet",
         "error.imageError"},
    };
}

TEST(LoadFailure, EveryKindPrintsItsTextAndChoosesItsNotice) {
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.message(), c.message);
        const FailureNotice notice = failure_notice(c.error, c.path);
        EXPECT_EQ(notice.key, c.key);
        EXPECT_EQ(notice.message, c.message);
    }
}

// Files whose readers are not part of this build fail with their own text, not as broken videos.
TEST(LoadFailure, RoutesWithoutTheirReaderSayNotSupportedYet) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"a.lif", "LIF pictures are not supported yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        test::write_file(path, test::pattern_bytes(64));
        const OpenResult result = open_picked_item(path.string(), OpenContext{});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), LoadErrorKind::NotSupportedYet);
        EXPECT_EQ(result.error().message(), c.text);
    }
    // The still kinds and the splat scenes have their readers: a damaged file fails with the
    // reader's own text.
    struct Damaged {
        const char* name;
        std::string text;
    } damaged[] = {
        {"b.ply", (dir.path() / "b.ply").string() + " is not a Gaussian splat scene"},
        {"b.svg", "render " + (dir.path() / "b.svg").string() + ": not a readable SVG: "},
        {"b.mpo", "file " + (dir.path() / "b.mpo").string() + " has a .mpo extension but is not a valid MPO container"},
        {"b.lfp", "file " + (dir.path() / "b.lfp").string() + " has a .lfp extension but is not a valid Lytro LFP container"},
    };
    for (const Damaged& c : damaged) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        test::write_file(path, test::pattern_bytes(64));
        const OpenResult result = open_picked_item(path.string(), OpenContext{});
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().kind(), LoadErrorKind::NotSupportedYet);
        EXPECT_NE(result.error().message().find(c.text), std::string::npos) << result.error().message();
    }
    const OpenResult server = open_picked_item("jellyfin://abc/123", OpenContext{});
    ASSERT_FALSE(server.has_value());
    EXPECT_EQ(server.error().message(), "media-server items are not supported yet");
}

// A disc whose only title set is damaged in both copies: the notice names the file and the fault.
TEST(LoadFailure, ADiscWithoutPlayableTitleSaysWhatKeptItsTitlesOut) {
    test::TempDir dir;
    namespace disc = video::dvd::test;
    ASSERT_TRUE(disc::make_dvd_mpeg(dir.path() / "a.mpg", 1));
    ASSERT_TRUE(disc::author_dvd(dir.path(), R"(<dvdauthor dest="disc"><vmgm/><titleset><titles>
<pgc><vob file="a.mpg"/></pgc></titles></titleset></dvdauthor>)"));
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::fstream file(dir.path() / "disc" / "VIDEO_TS" / name, std::ios::in | std::ios::out | std::ios::binary);
        file.write("DVDVIDEO-VMG", 12);
    }
    const OpenResult result = open_picked_item((dir.path() / "disc").string(), OpenContext{});
    ASSERT_FALSE(result.has_value());
    const FailureNotice notice = failure_notice(result.error(), (dir.path() / "disc").string());
    EXPECT_EQ(notice.key, "error.videoError");
    EXPECT_NE(notice.message.find("the disc holds no playable title (title set 1: VTS_01_0.IFO: not a DVDVIDEO-VTS file)"),
              std::string::npos)
        << notice.message;
}

// A link whose header part cannot be read falls back to its plain URL; the headers' values (a
// session cookie here) never reach the log.
TEST(LoadFailure, AnUnreadableStreamLinkOpensItsPlainUrlWithoutLoggingItsHeaders) {
    test::LogCapture log;
    const OpenResult result = open_picked_item("http://127.0.0.1:9/clip.mkv|Cookie=session%zzsecret", OpenContext{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), LoadErrorKind::Video);
    EXPECT_TRUE(log.has("URL parse failed for http://127.0.0.1:9/clip.mkv: "));
    EXPECT_TRUE(log.has("falling back to bare URL open"));
    EXPECT_FALSE(log.has("secret"));
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file
