// Opening media in the running program on a private X display: a side-by-side video named on the
// command line plays packed for the output mode of the settings, and a dropped file joins the
// playing list. The eyes are told apart by colour. A dropped folder's files join it in name order.
// A motion photo plays the video inside it.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/mpo_writer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/xdnd_drop.h"

namespace nuvra::test {
namespace {


// A side-by-side clip with sound: 640 x 360 per eye, `left` and `right` the eyes' colours.
fs::path make_clip(const fs::path& folder, const std::string& name, const std::string& left, const std::string& right) {
    const fs::path path = folder / name;
    const std::string video = "color=" + left + ":s=640x360:r=25[l];color=" + right + ":s=640x360:r=25[r];[l][r]hstack";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-t", "60",
                            "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-c:a", "aac",
                            path.string()}));
    return path;
}

struct PlayerRun : WindowedRun {
    PlayerRun(const std::string& output_mode, const fs::path& file) {
        start(R"({"output_mode_windowed": ")" + output_mode + R"(", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})",
              {file.string()}, "info,nuvra::video=debug");
    }
    // The window is up and a source was installed (the desktop around it is white, like an eye).
    bool installed() {
        return window && wait_for_text(log, "render loop: first frame presented", 30s) &&
               wait_for_text(log, "video: first-frame PTS", 30s);
    }
    // Polls until the point (relative to the window) has a colour that `matches` accepts.
    template <class Match>
    bool wait_for(int px, int py, Match matches, std::chrono::milliseconds timeout = 30s) {
        return wait_for_screen(window->x + px, window->y + py, matches, timeout);
    }
};

bool is_yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 50; }
bool is_blue(Rgb c) { return c.r < 50 && c.g < 50 && c.b > 200; }
bool is_red(Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool is_cyan(Rgb c) { return c.r < 40 && c.g > 200 && c.b > 200; }

std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// Side-by-side output of a yellow left eye and a blue right eye in a 640 x 360 window; the
// screenshot is kept under `png`.
void expect_yellow_left_blue_right(PlayerRun& run, const char* png) {
    const bool left_yellow = run.wait_for(160, 180, is_yellow);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / png);
    ASSERT_TRUE(left_yellow) << describe(shot.at(run.window->x + 160, run.window->y + 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(is_blue(shot.at(run.window->x + 480, run.window->y + 180)))
        << describe(shot.at(run.window->x + 480, run.window->y + 180));
}

TEST(MediaOpen, ASideBySideVideoPlaysAsAnAnaglyphAndADroppedFileJoinsTheList) {
    TempDir media;
    const fs::path first = make_clip(media.path(), "x_sbs.mkv", "white", "black");
    const fs::path second = make_clip(media.path(), "y_sbs.mkv", "black", "white");
    PlayerRun run("anaglyph", first);
    ASSERT_TRUE(run.installed()) << read_text(run.log);
    // Red over cyan glasses: the left eye's light in red, the right eye's in green and blue.
    const bool red = run.wait_for(320, 180, is_red);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / "media_open_anaglyph.png");
    ASSERT_TRUE(red) << describe(shot.at(run.window->x + 320, run.window->y + 180)) << "\n" << read_text(run.log);
    const std::string log = read_text(run.log);
    for (const char* line : {"decoder opened: 1280x360 @ 25/1 fps (backend=Ffmpeg)", "format: SbsFull fov=0",
                             "audio player: 2 ch @ 44100 Hz"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, run.window->x + 320, run.window->y + 180, {second.string()}));
    ASSERT_TRUE(wait_for_text(run.log, "playlist: appended 1 entry/entries (total: 2)", 10s)) << read_text(run.log);
    EXPECT_TRUE(is_red(run.x.screenshot().at(run.window->x + 320, run.window->y + 180)));  // the first plays on
    run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id));
    run_on(run.x, "xdotool key Next");  // Page Down
    const bool cyan = run.wait_for(320, 180, is_cyan);
    run.x.screenshot().save_png(test_output_dir() / "media_open_dropped.png");
    EXPECT_TRUE(cyan) << read_text(run.log);
    // The first clip's decode worker ended when the second took its place.
    EXPECT_TRUE(wait_for_text(run.log, "video source: joining decode worker", 5s)) << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

// A folder given on the command line is dropped there (only disc folders are locators); dropped
// on the window, its files join the playlist.
TEST(MediaOpen, ADroppedFolderJoinsTheListAndTheNextEntryKeyOpensItsFiles) {
    TempDir media;
    const fs::path folder = media.path() / "clips";
    fs::create_directory(folder);
    // Named so that the folder's listing order is not the sorted one by chance alone.
    make_flat_clip(folder, "b.mkv", "blue");
    make_flat_clip(folder, "a.mkv", "red");
    std::ofstream(folder / "notes.txt") << "not media";
    const fs::path first = make_flat_clip(media.path(), "first.mkv", "yellow");
    PlayerRun run("mono-left", first);
    ASSERT_TRUE(run.installed()) << read_text(run.log);
    ASSERT_TRUE(run.wait_for(320, 180, is_yellow)) << read_text(run.log);
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, run.window->x + 320, run.window->y + 180, {folder.string()}));
    EXPECT_TRUE(wait_for_text(run.log, "folder expanded into 2 playlist entries", 10s)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "playlist: appended 2 entry/entries (total: 3)", 5s)) << read_text(run.log);

    run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id));
    run_on(run.x, "xdotool key Next");  // Page Down
    const bool red = run.wait_for(320, 180, is_red);
    run.x.screenshot().save_png(test_output_dir() / "media_open_folder_first.png");
    ASSERT_TRUE(red) << describe(run.x.screenshot().at(run.window->x + 320, run.window->y + 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 2 of 3", 5s)) << read_text(run.log);

    run_on(run.x, "xdotool key Next");
    const bool blue = run.wait_for(320, 180, is_blue);
    run.x.screenshot().save_png(test_output_dir() / "media_open_folder_next.png");
    EXPECT_TRUE(blue) << describe(run.x.screenshot().at(run.window->x + 320, run.window->y + 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 3 of 3", 5s)) << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(MediaOpen, SideBySideOutputShowsEachEyeInItsHalf) {
    TempDir media;
    const fs::path clip = make_clip(media.path(), "x_sbs.mkv", "yellow", "blue");
    PlayerRun run("sbs", clip);
    ASSERT_TRUE(run.installed()) << read_text(run.log);
    expect_yellow_left_blue_right(run, "media_open_sbs.png");
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

// A stereo camera's multi-picture file: two 640 x 360 JPEGs, `left` and `right` the eyes' colours.
fs::path make_mpo_photo(const fs::path& folder, const std::string& left, const std::string& right) {
    auto jpeg = [&](const std::string& colour) {
        const fs::path path = folder / (colour + ".jpg");
        EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=" + colour + ":s=640x360", "-frames:v", "1", "-pix_fmt", "yuvj444p",
                                path.string()}));
        return read_bytes(path);
    };
    const fs::path path = folder / "photo.mpo";
    write_bytes(path, make_mpo(jpeg(left), {{jpeg(right)}}, 2));
    return path;
}

TEST(MediaOpen, AnMpoPhotoShowsItsTwoViewsInTheOutputPacking) {
    TempDir media;
    PlayerRun run("sbs", make_mpo_photo(media.path(), "yellow", "blue"));
    ASSERT_TRUE(run.window) << read_text(run.log);
    expect_yellow_left_blue_right(run, "media_open_mpo.png");
    const std::string log = read_text(run.log);
    EXPECT_NE(log.find("mpo: 2 images, stereo_pair=(0, 1)"), std::string::npos) << log;
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

// A red JPEG carrying a blue video after its picture, pointed at by its XMP (the micro-video form:
// the video's offset from the end of the file).
fs::path make_motion_photo(const fs::path& folder) {
    const fs::path jpeg = folder / "still.jpg", mp4 = folder / "inside.mp4";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=red:s=640x360", "-frames:v", "1", jpeg.string()}));
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=blue:s=640x360:r=25", "-t", "60", "-pix_fmt", "yuv420p", "-c:v",
                            "libx264", "-preset", "ultrafast", "-movflags", "+faststart", mp4.string()}));
    const std::string photo = read_text(jpeg), video = read_text(mp4);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                            R"(<rdf:Description xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" GCamera:MicroVideo="1" )"
                            R"(GCamera:MicroVideoOffset=")" + std::to_string(video.size()) + R"("/></rdf:RDF></x:xmpmeta>)";
    const std::size_t segment = xmp.size() + 2;
    const fs::path path = folder / "PXL_1.jpg";
    std::ofstream(path, std::ios::binary) << photo.substr(0, 2) << "\xFF\xE1" << static_cast<char>(segment >> 8)
                                          << static_cast<char>(segment & 0xFF) << xmp << photo.substr(2) << video;
    return path;
}

TEST(MediaOpen, AMotionPhotoPlaysTheVideoInsideIt) {
    TempDir media;
    const fs::path photo = make_motion_photo(media.path());
    PlayerRun run("mono-left", photo);
    ASSERT_TRUE(run.window) << read_text(run.log);
    const bool blue = run.wait_for(320, 120, is_blue);
    run.x.screenshot().save_png(test_output_dir() / "media_open_motion_photo.png");
    EXPECT_TRUE(blue) << describe(run.x.screenshot().at(run.window->x + 320, run.window->y + 120)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "motion photo '" + photo.string() + "': playing its GoogleMicroVideo video", 5s))
        << read_text(run.log);
    // A silent video inside the photo brings no notice about its sound over the picture.
    std::this_thread::sleep_for(1500ms);
    const Screenshot later = run.x.screenshot();
    later.save_png(test_output_dir() / "media_open_motion_photo_later.png");
    EXPECT_TRUE(is_blue(later.at(run.window->x + 320, run.window->y + 250))) << describe(later.at(run.window->x + 320, run.window->y + 250));
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(MediaOpen, AFileThatCannotOpenIsReportedAndTheWindowStaysUp) {
    TempDir media;
    const fs::path broken = media.path() / "broken.mkv";
    std::ofstream(broken) << "not really a video";
    PlayerRun run("anaglyph", broken);
    ASSERT_TRUE(run.window) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "decoder open failed for " + broken.string(), 20s)) << read_text(run.log);
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
