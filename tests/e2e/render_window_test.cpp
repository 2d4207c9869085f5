// The render window as users meet it on a private X display: it opens at its saved place,
// shows the start screen's picture (or the test source through the video pipeline), turns real
// keys, clicks, the wheel and a file drop into what the render thread sees, follows resizes, goes
// fullscreen and back with F11, and ends with exit code 0 once the render thread has stopped,
// also when another program destroys it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"
#include "support/temp_dir.h"
#include "support/xdnd_drop.h"

// Last: Xlib's macros (None, Status, ...) would spoil the program's headers.
#include <X11/Xlib.h>

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";
constexpr const char* kInputLog = "info,nuvra::app::render_loop=debug";

bool close_to(Rgb a, Rgb b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Without a source the picture is opaque black; the test display's desktop is white.
const Rgb kPicture{0, 0, 0};
const Rgb kDesktop{255, 255, 255};

// One run of the program on its own display, with a saved window rectangle when given.
struct ProgramRun {
    XvfbSession x;
    ProgramFolders folders;
    fs::path log = folders.root.path() / "nuvra.log";
    std::unique_ptr<ChildProcess> nuvra;
    std::optional<WindowInfo> window;

    explicit ProgramRun(const std::string& settings_json = "", const std::string& log_filter = kInputLog,
                        const std::vector<std::string>& args = {}, const std::vector<std::string>& extra_env = {}) {
        if (!settings_json.empty()) std::ofstream(folders.profile / "settings.json") << settings_json;
        auto env = folders.env(x.display_name(), log_filter);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        nuvra = start_logged(args, env, log);
        window = x.wait_for_window(kTitle, 30s);
    }
    // The window is up and the render thread has presented into it.
    bool ready() { return window && wait_for_text(log, "render loop: first frame presented", 30s); }
    std::string xdotool(const std::string& arguments) { return run_on(x, "xdotool " + arguments); }
    std::string window_id() const { return std::to_string(window->id); }
    // Polls until the window has this place and size.
    bool wait_for_geometry(int left, int top, int width, int height, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = x.wait_for_window(kTitle, 1s);
            if (now && now->x == left && now->y == top && now->width == width && now->height == height) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool wait_for_colour(int px, int py, Rgb expected, int tolerance = 2) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!close_to(x.screenshot().at(px, py), expected, tolerance)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
};

const std::string kSavedRect = R"({"window_x": 200, "window_y": 150, "window_w": 640, "window_h": 400})";

TEST(RenderWindow, ShowsTheStartScreenAndExitsWithZeroAfterTheRenderThreadStopped) {
    ProgramRun run(kSavedRect);
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    const WindowInfo& w = *run.window;
    ASSERT_TRUE(run.wait_for_colour(w.x + w.width / 2, w.y + w.height / 2, kPicture)) << read_text(run.log);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / "render_window.png");
    for (auto [px, py] : {std::pair{w.x + 1, w.y + 1}, {w.x + w.width - 2, w.y + w.height - 2}})
        EXPECT_TRUE(close_to(shot.at(px, py), kPicture)) << px << "," << py;
    EXPECT_TRUE(close_to(shot.at(w.x + w.width + 2, w.y + w.height + 2), kDesktop));  // the picture ends with the window
    // The log is written by its own thread: a line may land a little after the first picture.
    for (const char* line : {"adapter: llvmpipe", "render-loop: frame cap target", "surface: format=Bgra8Unorm"})
        EXPECT_TRUE(wait_for_text(run.log, line, 10s)) << line << "\n" << read_text(run.log);

    // Moved by the user: the render thread keeps the new place in settings.json on its way out.
    run.xdotool("windowmove " + run.window_id() + " 300 200");
    ASSERT_TRUE(run.wait_for_geometry(300, 200, 640, 400));
    ASSERT_TRUE(run.x.request_close(w));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    const std::string log = read_text(run.log);
    const std::size_t exited = log.find("render thread: main loop exited, tearing down");
    const std::size_t drained = log.find("render thread: settings writer done");
    EXPECT_NE(exited, std::string::npos) << log;
    EXPECT_NE(drained, std::string::npos) << log;
    EXPECT_LT(exited, drained);
    const std::string settings = read_text(run.folders.profile / "settings.json");
    EXPECT_NE(settings.find("\"window_x\": 300"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"window_y\": 200"), std::string::npos) << settings;
}

// The volume and depth-strength keys change settings; the render loop hands them to the writer
// once they have stayed the same for half a second, so settings.json has them while the program
// still runs, not only after it closed.
TEST(RenderWindow, PlayerKeysReachSettingsJsonOnceTheyHaveSettled) {
    ProgramRun run(kSavedRect);
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    const fs::path file = run.folders.profile / "settings.json";
    run.xdotool("windowfocus --sync " + run.window_id() + " key Down Down alt+Right");
    const auto saved = [&](const char* key) -> std::optional<double> {
        const auto object = nlohmann::json::parse(read_text(file), nullptr, false);
        if (!object.is_object() || !object.contains(key)) return std::nullopt;
        return object[key].get<double>();
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(saved("volume") && saved("max_disparity")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(saved("volume") && saved("max_disparity")) << read_text(file) << "\n" << read_text(run.log);
    EXPECT_NEAR(*saved("volume"), 0.9, 1e-6);
    EXPECT_NEAR(*saved("max_disparity"), 0.011, 1e-6);
    EXPECT_NE(read_text(run.log).find("settings changed by the player controls handed to the writer"), std::string::npos);
    EXPECT_NE(read_text(file).find("\"window_x\": 200"), std::string::npos);  // what was there stays

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    EXPECT_NEAR(*saved("volume"), 0.9, 1e-6);
}

TEST(RenderWindow, OpensAtTheSavedRectangleWhenEnoughOfItIsVisible) {
    struct Case {
        int x, y;
        int left, top, width, height;  // where it opens on the 1600 x 900 screen
        const char* log_line;
    };
    const Case cases[] = {
        {200, 150, 200, 150, 640, 400, nullptr},
        // 120 pixels inside the screen are enough; the rectangle moves fully onto it.
        {1480, 100, 960, 100, 640, 400, "saved window rect 1480,100 640x400 does not fit its monitor; opening at 960,100 640x400"},
        // 110 are not: the default place and size.
        {1490, 100, 0, 0, 1600, 900, "saved window rect 1490,100 640x400 not on any connected monitor; using default placement"},
    };
    for (const Case& c : cases) {
        ProgramRun run(R"({"window_x": )" + std::to_string(c.x) + R"(, "window_y": )" + std::to_string(c.y) +
                    R"(, "window_w": 640, "window_h": 400})",
                "info");
        ASSERT_TRUE(run.ready()) << read_text(run.log);
        EXPECT_TRUE(run.wait_for_geometry(c.left, c.top, c.width, c.height)) << c.x << "," << c.y;
        if (c.log_line) {
            EXPECT_NE(read_text(run.log).find(c.log_line), std::string::npos) << read_text(run.log);
        }
        ASSERT_TRUE(run.x.request_close(*run.window));
        EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    }
}

// Places of the mapped top-level windows titled `title`.
std::vector<std::pair<int, int>> window_places(const std::string& display_name, const std::string& title) {
    std::vector<std::pair<int, int>> places;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return places;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                places.emplace_back(attributes.x, attributes.y);
            XFree(name);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    std::sort(places.begin(), places.end());
    return places;
}

TEST(RenderWindow, ASecondInstanceOpensOneStepAwayFromTheFirst) {
    ProgramRun first(R"({"allow_multiple_instances": true, "window_x": 200, "window_y": 150, "window_w": 640, "window_h": 400})", "info");
    ASSERT_TRUE(first.ready()) << read_text(first.log);
    const fs::path second_log = first.folders.root.path() / "second.log";
    auto second = start_logged({}, first.folders.env(first.x.display_name()), second_log);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (window_places(first.x.display_name(), kTitle).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    // A caption and a frame at 96 DPI: 31 pixels right and down.
    EXPECT_EQ(window_places(first.x.display_name(), kTitle),
              (std::vector<std::pair<int, int>>{{200, 150}, {231, 181}}))
        << read_text(second_log);
}

TEST(RenderWindow, KeysClicksAndTheWheelReachTheRenderSide) {
    ProgramRun run(kSavedRect);
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    const std::string id = run.window_id();
    run.xdotool("mousemove --window " + id + " 320 200 click 1 click 3 click 2 click 4 click 4");
    for (const char* seen : {"left_down_count=1", "left_up_count=1", "right_down_count=1", "right_up_count=1",
                             "middle_down_count=1", "middle_up_count=1"})
        EXPECT_TRUE(wait_for_text(run.log, seen, 10s)) << seen << "\n" << read_text(run.log);
    // The UI frame takes the wheel each frame; both notches, in one frame or two.
    EXPECT_TRUE(wait_for_text(run.log, "UI frame took the wheel", 10s)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "total=240", 10s)) << read_text(run.log);

    // Delete starts a hold-to-delete that the first Escape cancels; the second one is an Escape.
    // F12 is seen on its own first: H hides the UI, which closes the settings panel again.
    run.xdotool("windowfocus --sync " + id + " key F12");
    EXPECT_TRUE(wait_for_text(run.log, "settings_open=1", 10s)) << read_text(run.log);
    run.xdotool("key h c e keydown Delete key Escape keyup Delete key Escape Up Up");
    for (const char* seen : {"ui_hide_requests=1", "crop_key_count=1", "editor_toggle_count=1",
                             "delete_request_count=1", "escape_requests=1", "key_press_count=9"})
        EXPECT_TRUE(wait_for_text(run.log, seen, 10s)) << seen << "\n" << read_text(run.log);
    EXPECT_EQ(read_text(run.log).find("escape_requests=2"), std::string::npos);

    // The overlay chord is a global hotkey: the window hears it through its key grab.
    run.xdotool("key ctrl+shift+F11");
    // Without a shared screen the chord leaves the overlay off.
    EXPECT_TRUE(wait_for_text(run.log, "click-through overlay: not switched on, no screen or window is shared", 10s))
        << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0));
}

TEST(RenderWindow, F11EntersFullscreenAndLeavingByF11OrEscapeRestoresTheRectangle) {
    ProgramRun run(kSavedRect);
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    const std::string id = run.window_id();
    run.xdotool("windowfocus --sync " + id + " key F11");
    ASSERT_TRUE(run.wait_for_geometry(0, 0, 1600, 900)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "fullscreen=1", 10s));
    EXPECT_TRUE(run.wait_for_colour(3, 3, kPicture));  // the picture covers the whole display
    EXPECT_TRUE(run.wait_for_colour(1596, 896, kPicture));
    run.x.screenshot().save_png(test_output_dir() / "render_window_fullscreen.png");

    run.xdotool("windowfocus --sync " + id + " key F11");
    EXPECT_TRUE(run.wait_for_geometry(200, 150, 640, 400)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "fullscreen=0", 10s));
    EXPECT_TRUE(run.wait_for_colour(0, 0, kDesktop));

    // Escape, the back request, leaves fullscreen too.
    run.xdotool("windowfocus --sync " + id + " key F11");
    ASSERT_TRUE(run.wait_for_geometry(0, 0, 1600, 900)) << read_text(run.log);
    run.xdotool("windowfocus --sync " + id + " key Escape");
    EXPECT_TRUE(run.wait_for_geometry(200, 150, 640, 400)) << read_text(run.log);
    EXPECT_TRUE(run.wait_for_colour(0, 0, kDesktop));
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0));
}

TEST(RenderWindow, TheLaunchFileAndADroppedFileReachTheRequestQueue) {
    TempDir media;
    const fs::path first = media.path() / "first.mkv", dropped = media.path() / "a clip.mkv";
    for (const fs::path& file : {first, dropped}) std::ofstream(file) << "not really a video";
    ProgramRun run(kSavedRect, kInputLog, {first.string()});
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "open request taken entries=" + first.string() + " placement=0", 10s))
        << read_text(run.log);
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, 520, 350, {dropped.string()})) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "open request taken entries=\"" + dropped.string() + "\" placement=0", 10s))
        << read_text(run.log);
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0));
}

TEST(RenderWindow, AResizedWindowIsDrawnAtItsNewSize) {
    ProgramRun run(kSavedRect, "info,nuvra::gpu::surface=debug");
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    run.xdotool("windowsize " + run.window_id() + " 900 560");
    ASSERT_TRUE(run.wait_for_geometry(200, 150, 900, 560)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "surface \"window\" configured: 900x560", 10s)) << read_text(run.log);
    // The part that was desktop before shows the picture now.
    EXPECT_TRUE(run.wait_for_colour(200 + 880, 150 + 540, kPicture)) << read_text(run.log);
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0));
}

// The test source through the video pipeline, packed side by side at half width (the default
// output) in the 640 x 400 window: each eye's 16:9 picture is fitted to the whole window (rows 20
// to 380, black above and below) and squeezed into its 320-pixel half; the colour bars fill the
// upper two thirds and the disc sits lower down, the left eye's (centre x 170) further right in its
// half than the right eye's (centre x 470 - 320 = 150).
TEST(RenderWindow, TheTestSourceShowsThroughTheVideoPipelineSideBySide) {
    ProgramRun run(kSavedRect, "info", {}, {"NUVRA_TEST_SOURCE=1"});
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "test source shown through the video pipeline: 1920x540 side by side", 30s))
        << read_text(run.log);
    const int left = run.window->x, top = run.window->y;
    const Rgb yellow{191, 191, 0}, white{255, 255, 255}, ground{26, 26, 26};
    EXPECT_TRUE(run.wait_for_colour(left + 68, top + 150, yellow, 6)) << read_text(run.log);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / "render_window_test_source.png");
    EXPECT_TRUE(close_to(shot.at(left + 320 + 68, top + 150), yellow, 6));
    EXPECT_TRUE(close_to(shot.at(left + 160, top + 8), kPicture));    // the bar above the picture
    EXPECT_TRUE(close_to(shot.at(left + 480, top + 392), kPicture));  // and below it
    EXPECT_TRUE(close_to(shot.at(left + 178, top + 320), white, 6));  // inside the left eye's disc
    EXPECT_TRUE(close_to(shot.at(left + 320 + 178, top + 320), ground, 6));  // beside the right eye's
    EXPECT_TRUE(close_to(shot.at(left + 320 + 142, top + 320), white, 6));
    EXPECT_TRUE(close_to(shot.at(left + 142, top + 320), ground, 6));
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

// With the anaglyph output in settings the same picture shows red-cyan: the whole 640-pixel width
// is one output eye (rows 20 to 380), where the eyes agree (the bars) their colour shows as it is,
// and where only one eye has its disc (left eye's centre x 340, right eye's 300) that eye's
// channels are white and the other's are the ground.
TEST(RenderWindow, TheTestSourceShowsAsARedCyanAnaglyphWhenSettingsSaySo) {
    ProgramRun run(R"({"window_x": 200, "window_y": 150, "window_w": 640, "window_h": 400, )"
                   R"("output_mode_windowed": "anaglyph", "anaglyph_preset": "red-cyan-true"})",
                   "info", {}, {"NUVRA_TEST_SOURCE=1"});
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    const int left = run.window->x, top = run.window->y;
    EXPECT_TRUE(run.wait_for_colour(left + 137, top + 150, {191, 191, 0}, 6)) << read_text(run.log);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / "render_window_test_source_anaglyph.png");
    EXPECT_TRUE(close_to(shot.at(left + 320, top + 8), kPicture));
    EXPECT_TRUE(close_to(shot.at(left + 370, top + 320), {255, 26, 26}, 6));  // the left eye's disc alone
    EXPECT_TRUE(close_to(shot.at(left + 270, top + 320), {26, 255, 255}, 6));  // the right eye's alone
    EXPECT_TRUE(close_to(shot.at(left + 320, top + 320), {255, 255, 255}, 6));  // both discs
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(RenderWindow, AWindowDestroyedByAnotherProgramEndsItLikeAClose) {
    ProgramRun run(kSavedRect, "info,nuvra::app::render_loop=debug");
    ASSERT_TRUE(run.ready()) << read_text(run.log);
    run.xdotool("windowclose " + run.window_id());
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    const std::string log = read_text(run.log);
    EXPECT_NE(log.find("the window was destroyed by another program; closing"), std::string::npos) << log;
    EXPECT_NE(log.find("render thread: settings writer done"), std::string::npos) << log;
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
}

TEST(RenderWindow, AWindowThatCannotBeMadeEndsInTheFailureReport) {
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    // A display nobody serves: no window can be made.
    auto nuvra = start_logged({}, folders.env(":" + std::to_string(60000 + ::getpid() % 1000)), log);
    EXPECT_EQ(nuvra->wait_exit(30s), std::optional<int>(1)) << read_text(log);
    const std::string text = read_text(log);
    EXPECT_NE(text.find("ERROR nuvra: failed to create native render window"), std::string::npos) << text;
    // No display for the report window either: the report comes out on standard error.
    EXPECT_NE(text.find("Nuvra stopped unexpectedly"), std::string::npos) << text;
    EXPECT_NE(text.find("failed to create native render window\n"), std::string::npos) << text;
}

TEST(RenderWindow, ARenderThreadThatCannotPresentEndsInTheFailureReport) {
    // No Vulkan driver: the render thread cannot draw into the window.
    ProgramRun run(kSavedRect, "info", {}, {"VK_ICD_FILENAMES=/nonexistent.json", "VK_DRIVER_FILES=/nonexistent.json"});
    ASSERT_TRUE(run.window) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "render thread error: ", 20s))
        << read_text(run.log);
    const auto report = run.x.wait_for_window("Nuvra stopped unexpectedly", 20s);
    EXPECT_TRUE(report) << read_text(run.log);
    // The window closes and the program ends with the failure's exit code; the report stays up.
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(1)) << read_text(run.log);
    if (report) run.xdotool("windowfocus --sync " + std::to_string(report->id) + " key Escape");
}

}  // namespace
}  // namespace nuvra::test
