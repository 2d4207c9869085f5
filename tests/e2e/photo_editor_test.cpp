// The photo editor in the running program: a stereo photo with a stored edit stack shows unedited,
// E opens it in the editor and the stack's exposure shows at once in both eyes, the history keys
// take the exposure back and bring it again, E leaves (storing the stack), and a new run opens
// the photo with the same edits.
#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "editor/storage.h"
#include "support/mpo_writer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

// A stereo photo of two flat grey eyes, 640 x 360 each.
fs::path make_grey_pair(const fs::path& folder) {
    auto jpeg = [&](const std::string& name, const std::string& colour) {
        const fs::path path = folder / name;
        EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=" + colour + ":s=640x360", "-frames:v", "1", "-pix_fmt", "yuvj444p",
                                path.string()}));
        return read_bytes(path);
    };
    const fs::path path = folder / "pair.mpo";
    write_bytes(path, make_mpo(jpeg("left.jpg", "0x606060"), {{jpeg("right.jpg", "0x505878")}}, 2));
    return path;
}

// The photo's stored edits: one exposure step up.
void store_exposure(const fs::path& photo) {
    editor::EditStackMemory memory;
    editor::EditorSession session = editor::open_picture_session(photo, memory, {.ratio = 16.0f / 9, .shows_both_eyes = true});
    session.stack = {{editor::stack::LightParams{.exposure = 1.0f}}};
    ASSERT_EQ(editor::persist_edit_stack(session, settings::PerFileStorage::XmpSidecar, memory, true), editor::StoreOutcome::Stored);
}

constexpr const char* kSettings =
    R"({"output_mode_windowed": "sbs", "per_file_storage": "xmp-sidecar", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";

struct EditorRun : WindowedRun {
    explicit EditorRun(const fs::path& photo) { start(kSettings, {photo.string()}, "info,nuvra::app=debug"); }
    bool shown() { return window && wait_for_text(log, "image opened:", 30s); }
    void key(const std::string& keys) {
        run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id) + " key " + keys);
    }
    Rgb left_eye() { return x.screenshot().at(window->x + 160, window->y + 180); }
    Rgb right_eye() { return x.screenshot().at(window->x + 480, window->y + 180); }
    // Polls until the left eye's red changes by `direction` (+1 brighter, -1 darker) from `from`.
    bool wait_for_left(int from, int direction, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while ((left_eye().r - from) * direction < 30) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    void save(const char* png) { x.screenshot().save_png(test_output_dir() / png); }
    void close() {
        ASSERT_TRUE(x.request_close(*window));
        EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
    }
};

std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

TEST(PhotoEditor, TheEditorOpensOnItsKeyAndAnExposureChangeShowsAtOnce) {
    TempDir media;
    const fs::path photo = make_grey_pair(media.path());
    store_exposure(photo);
    int edited_left = 0, edited_right = 0;
    {
        EditorRun run(photo);
        ASSERT_TRUE(run.shown()) << read_text(run.log);
        ASSERT_TRUE(run.wait_for_screen(run.window->x + 160, run.window->y + 180, [](Rgb c) { return c.r > 80 && c.r < 112; }))
            << describe(run.left_eye());
        const Rgb plain_left = run.left_eye(), plain_right = run.right_eye();
        run.save("photo_editor_viewer.png");

        run.key("e");  // into the editor: the stored exposure shows
        ASSERT_TRUE(run.wait_for_left(plain_left.r, +1)) << describe(run.left_eye()) << "\n" << read_text(run.log);
        EXPECT_TRUE(wait_for_text(run.log, "editor: opened " + photo.string() + " with 1 edits", 5s));
        run.save("photo_editor_exposure.png");
        const Rgb bright_left = run.left_eye(), bright_right = run.right_eye();
        EXPECT_GT(bright_right.b, plain_right.b + 30) << describe(bright_right);  // both eyes

        run.key("ctrl+z");  // the exposure taken back
        ASSERT_TRUE(run.wait_for_left(bright_left.r, -1)) << describe(run.left_eye());
        run.save("photo_editor_undone.png");
        EXPECT_NEAR(run.left_eye().r, plain_left.r, 3);
        run.key("ctrl+y");  // and brought again
        ASSERT_TRUE(run.wait_for_left(plain_left.r, +1)) << describe(run.left_eye());
        std::this_thread::sleep_for(300ms);
        edited_left = run.left_eye().r, edited_right = run.right_eye().b;
        EXPECT_NEAR(edited_left, bright_left.r, 3);

        run.key("e");  // leaving the editor shows the photo unedited again
        ASSERT_TRUE(run.wait_for_left(edited_left, -1)) << describe(run.left_eye());
        run.close();
    }
    {
        EditorRun again(photo);  // a new run: the stack comes back with the photo
        ASSERT_TRUE(again.shown()) << read_text(again.log);
        ASSERT_TRUE(again.wait_for_screen(again.window->x + 160, again.window->y + 180, [](Rgb c) { return c.r > 80 && c.r < 112; }));
        const Rgb plain = again.left_eye();
        again.key("e");
        ASSERT_TRUE(again.wait_for_left(plain.r, +1)) << describe(again.left_eye());
        std::this_thread::sleep_for(300ms);
        again.save("photo_editor_reopened.png");
        EXPECT_NEAR(again.left_eye().r, edited_left, 2);
        EXPECT_NEAR(again.right_eye().b, edited_right, 2);
        again.close();
    }
}

}  // namespace
}  // namespace nuvra::test
