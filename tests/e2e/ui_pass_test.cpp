// The interface the running program draws each frame, as a user meets it: the start screen with
// its buttons (clicked, and reached with Tab and the arrow keys), the notice card of a file that
// cannot be opened and the resume button that opens it again, the drop overlay while files are
// dragged over the window, the pause badge in the centre of a playing clip, and the source
// information panel that Ctrl+I shows with its tabs, closed by Escape; the buffering spinner of a
// stream whose data stops coming.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "e2e/program_run.h"
#include "support/loopback_listener.h"
#include "support/run_tool.h"
#include "support/session_bus.h"
#include "support/test_portal.h"
#include "support/xdnd_drop.h"

namespace nuvra::test {
namespace {

// The window fills the 1280 x 720 screen, so window and screen points are the same. The UI's
// logical pixel is 1.125 screen pixels at this size: the start screen's buttons are 292 wide,
// centred, the first at 323..373 without a resume button.
constexpr const char* kFullScreenWindow = R"("window_x": 0, "window_y": 0, "window_w": 1280, "window_h": 720)";

bool is_yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 60; }
bool is_bright(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool is_accent(Rgb c) { return c.r < 90 && c.g > 150 && c.b > 200; }
// A button plate or card on the black start screen: a dark neutral grey.
bool is_plate(Rgb c) { return c.r >= 12 && c.r <= 48 && std::abs(c.r - c.g) < 6 && std::abs(c.r - c.b) < 10; }

struct Box {
    int x0, y0, x1, y1;
};

int count_in(const Screenshot& shot, Box box, const std::function<bool(Rgb)>& matches) {
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) count += matches(shot.at(x, y));
    return count;
}

constexpr Box kButtonColumn{494, 290, 786, 560};

struct UiRun : WindowedRun {
    bool press(const std::string& keys) {
        const std::string display = "DISPLAY=" + x.display_name();
        const std::string id = std::to_string(window->id);
        return run_tool({"env", display, "xdotool", "windowfocus", "--sync", id}) &&
               run_tool({"env", display, "xdotool", "key", "--clearmodifiers", keys});
    }
    bool click(int sx, int sy) {
        const std::string display = "DISPLAY=" + x.display_name();
        return run_tool({"env", display, "xdotool", "mousemove", std::to_string(sx), std::to_string(sy)}) &&
               (std::this_thread::sleep_for(300ms), true) && run_tool({"env", display, "xdotool", "click", "1"});
    }
    // Polls whole screenshots until `seen` accepts one; that screenshot.
    std::optional<Screenshot> wait_for(const std::function<bool(const Screenshot&)>& seen,
                                       std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Screenshot shot = x.screenshot();
            if (seen(shot)) return shot;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }
    void close() {
        ASSERT_TRUE(x.request_close(*window));
        EXPECT_EQ(nuvra->wait_exit(30s), std::optional<int>(0)) << read_text(log);
    }
};

bool start_screen_shown(const Screenshot& shot) {
    return count_in(shot, kButtonColumn, is_plate) > 20000 && count_in(shot, kButtonColumn, is_bright) > 400;
}

// ---- Start screen ------------------------------------------------------------------------------

struct StartRun : UiRun {
    SessionBus bus;
    TempDir media;
    fs::path clip = make_flat_clip(media.path(), "picked.mkv", "yellow");
    fs::path record = media.path() / "asked.txt";
    std::optional<TestPortal> portal;

    StartRun() {
        portal.emplace(bus, 0, file_uri(clip), "false", record);
        start(std::string(R"({"output_mode_windowed": "mono-left", "file_dialog": "system", )") + kFullScreenWindow + "}",
              {}, "info", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    }
};

TEST(StartScreen, ShowsItsButtonsAndOpenFilesAsksTheSystemDialogWhosePickPlays) {
    StartRun run;
    ASSERT_TRUE(TestPortal::ready(run.bus));
    ASSERT_TRUE(run.window) << read_text(run.log);
    const auto shown = run.wait_for(start_screen_shown);
    run.x.screenshot().save_png(test_output_dir() / "start_screen.png");
    ASSERT_TRUE(shown) << read_text(run.log);
    // The logo above the buttons and the version in the lower right corner.
    EXPECT_GT(count_in(*shown, {520, 130, 760, 280}, [](Rgb c) { return c.b > c.r && c.b > 20; }), 2000);
    EXPECT_GT(count_in(*shown, {1180, 670, 1270, 710}, [](Rgb c) { return c.r > 120; }), 20);

    // Open Files (the wide part of its row) asks the desktop's file dialog; the picked clip plays.
    ASSERT_TRUE(run.click(560, 348));
    ASSERT_TRUE(wait_for_text(run.log, "open request: the system's dialog", 20s)) << read_text(run.log);
    const bool playing = run.wait_for_screen(640, 360, is_yellow, 60s);
    run.x.screenshot().save_png(test_output_dir() / "start_screen_opened.png");
    EXPECT_TRUE(playing) << read_text(run.log);
    const std::string asked = read_text(run.record);
    EXPECT_NE(asked.find("'multiple': <true>"), std::string::npos) << asked;
    run.close();
}

TEST(StartScreen, TabAndArrowKeysMoveTheFocusRingBetweenItsButtons) {
    StartRun run;
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for(start_screen_shown)) << read_text(run.log);
    // The ring around a button: accent pixels at its row's left edge. The rows are 56 apart.
    const auto ring_row = [](const Screenshot& shot) -> int {
        for (int row = 0; row < 4; ++row)
            if (count_in(shot, {480, 316 + 56 * row, 500, 380 + 56 * row}, is_accent) > 20) return row;
        return -1;
    };
    ASSERT_TRUE(run.press("Tab"));
    const auto first = run.wait_for([&](const Screenshot& s) { return ring_row(s) >= 0; }, 20s);
    run.x.screenshot().save_png(test_output_dir() / "start_focus_first.png");
    ASSERT_TRUE(first) << read_text(run.log);
    const int row = ring_row(*first);
    ASSERT_TRUE(run.press("Down"));
    const auto moved = run.wait_for([&](const Screenshot& s) { return ring_row(s) == row + 1; }, 20s);
    run.x.screenshot().save_png(test_output_dir() / "start_focus_down.png");
    EXPECT_TRUE(moved) << "ring first on row " << row;
    ASSERT_TRUE(run.press("Up"));
    EXPECT_TRUE(run.wait_for([&](const Screenshot& s) { return ring_row(s) == row; }, 20s));
    run.close();
}

// ---- A file that cannot be opened; files dragged over the window ---------------------------------

struct BrokenFileRun : UiRun {
    TempDir media;
    fs::path broken = media.path() / "clip.mkv";
    BrokenFileRun() {
        std::ofstream(broken) << "this is a text file, not a film\n";
        start(std::string(R"({"output_mode_windowed": "mono-left", )") + kFullScreenWindow + "}", {broken.string()},
              "info,nuvra::app::render_loop=debug");
    }
};

// The card's title and the error text, centred, with no start screen behind it.
bool notice_shown(const Screenshot& shot) {
    return count_in(shot, {300, 320, 980, 420}, is_bright) > 300 && count_in(shot, kButtonColumn, is_plate) < 5000;
}

TEST(MediaNotice, AFileThatCannotBeOpenedShowsTheCardAndResumeOpensItAgain) {
    BrokenFileRun run;
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "decoder open failed", 60s)) << read_text(run.log);
    const auto card = run.wait_for(notice_shown, 30s);
    run.x.screenshot().save_png(test_output_dir() / "notice_card.png");
    ASSERT_TRUE(card) << read_text(run.log);
    EXPECT_TRUE(run.nuvra->running());

    // Escape backs out of the notice to the start screen, which offers the list's entry again.
    ASSERT_TRUE(run.press("Escape"));
    const auto start = run.wait_for(start_screen_shown, 20s);
    run.x.screenshot().save_png(test_output_dir() / "notice_escaped.png");
    ASSERT_TRUE(start) << read_text(run.log);
    ASSERT_TRUE(run.click(640, 320));  // Resume, the first of five rows
    ASSERT_TRUE(wait_for_text(run.log, "start screen: resume", 20s)) << read_text(run.log);
    EXPECT_TRUE(run.wait_for(notice_shown, 60s)) << read_text(run.log);

    // A file dragged over the window: the overlay's accent label in the centre while it hovers.
    std::optional<Screenshot> over;
    ASSERT_TRUE(drop_files(run.x.display_name(), run.window->id, 640, 200, {run.broken.string()}, 20s, [&] {
        over = run.wait_for([](const Screenshot& s) { return count_in(s, {400, 320, 880, 400}, is_accent) > 100; }, 15s);
        run.x.screenshot().save_png(test_output_dir() / "drop_overlay.png");
    }));
    EXPECT_TRUE(over) << read_text(run.log);
    EXPECT_TRUE(run.wait_for([](const Screenshot& s) { return count_in(s, {400, 320, 880, 400}, is_accent) == 0; }, 15s));
    run.close();
}

// ---- A playing clip: pause badge, source information ---------------------------------------------

struct ClipRun : UiRun {
    TempDir media;
    fs::path clip = media.path() / "tone.mkv";
    ClipRun() {
        EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=yellow:s=640x360:r=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", "60", "-pix_fmt", "yuv420p", "-c:v",
                                "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "2", clip.string()}));
        start(std::string(R"({"output_mode_windowed": "mono-left", )") + kFullScreenWindow + "}", {clip.string()},
              "info,nuvra::app::render_loop::ui_pass=debug");
    }
};

// The badge: a dark round plate over the yellow picture, with the white symbol in it.
bool badge_shown(const Screenshot& shot) {
    return count_in(shot, {560, 280, 720, 440}, [](Rgb c) { return c.r < 120 && c.g < 120; }) > 8000 &&
           count_in(shot, {580, 300, 700, 420}, is_bright) > 300;
}
// The panel in the upper left corner: dark over the yellow picture.
constexpr Box kInfoPanel{20, 90, 300, 200};
bool info_shown(const Screenshot& shot) {
    return count_in(shot, kInfoPanel, [](Rgb c) { return c.r < 100 && c.g < 100; }) > 10000;
}

TEST(PlayingClip, SpaceShowsThePauseBadgeAndCtrlIShowsTheSourceInformationWithItsTabs) {
    ClipRun run;
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(640, 360, is_yellow, 60s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "decoder opened", 30s));

    ASSERT_TRUE(run.press("space"));
    const auto badge = run.wait_for(badge_shown, 10s);
    run.x.screenshot().save_png(test_output_dir() / "pause_badge.png");
    EXPECT_TRUE(badge) << read_text(run.log);
    // It goes away on its own; the picture stays paused.
    EXPECT_TRUE(run.wait_for([](const Screenshot& s) { return !badge_shown(s); }, 10s));

    ASSERT_TRUE(run.press("ctrl+i"));
    const auto video_tab = run.wait_for(info_shown, 10s);
    run.x.screenshot().save_png(test_output_dir() / "source_info_video.png");
    ASSERT_TRUE(video_tab) << read_text(run.log);
    // The Video tab lists source, picture and depth lines; the Audio tab one line: fewer bright
    // pixels below the tabs.
    const Box lines{20, 130, 300, 200};
    const int video_text = count_in(*video_tab, lines, is_bright);
    // The second tab sits in the right half of the strip at the panel's top.
    ASSERT_TRUE(run.click(220, 109));
    ASSERT_TRUE(wait_for_text(run.log, "source information: tab 1", 10s)) << read_text(run.log);
    const auto audio_tab = run.wait_for(
        [&](const Screenshot& s) { return info_shown(s) && count_in(s, lines, is_bright) < video_text * 2 / 3; }, 10s);
    run.x.screenshot().save_png(test_output_dir() / "source_info_audio.png");
    EXPECT_TRUE(audio_tab) << "video tab text " << video_text;
    // Tab gives the strip the focus (the panel's only control); Left goes back to the first tab.
    ASSERT_TRUE(run.press("Tab"));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.press("Left"));
    EXPECT_TRUE(wait_for_text(run.log, "source information: tab 0", 10s)) << read_text(run.log);

    // Escape closes the panel, the top-most thing open.
    ASSERT_TRUE(run.press("Escape"));
    EXPECT_TRUE(run.wait_for([](const Screenshot& s) { return !info_shown(s); }, 10s));
    EXPECT_TRUE(run.nuvra->running());
    run.close();
}

// ---- A stream that stalls ---------------------------------------------------------------------------

// Serves one body over loopback HTTP, announcing its whole length but sending only its first half;
// the connection then stays open and silent until the server goes.
class StallingServer {
public:
    explicit StallingServer(std::string body) : body_(std::move(body)) {
        if (listener_.port() > 0) thread_ = std::jthread([this] { serve(); });
    }
    ~StallingServer() {
        stopping_ = true;
        ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes the accept
        if (thread_.joinable()) thread_.join();
        for (const int client : clients_) ::close(client);
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;
    int port() const { return listener_.port(); }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            clients_.push_back(client);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                                      std::to_string(body_.size()) + "\r\n\r\n" + body_.substr(0, body_.size() / 2);
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    std::string body_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    std::vector<int> clients_;
    std::jthread thread_;
};

TEST(StalledStream, AStreamWhoseDataStopsShowsTheBufferingSpinner) {
    TempDir media;
    const fs::path clip = media.path() / "live.ts";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=yellow:s=640x360:r=25", "-t", "8", "-pix_fmt", "yuv420p", "-c:v",
                            "libx264", "-preset", "ultrafast", "-g", "25", clip.string()}));
    StallingServer server(read_text(clip));
    ASSERT_GT(server.port(), 0);
    UiRun run;
    run.start(std::string(R"({"output_mode_windowed": "mono-left", )") + kFullScreenWindow + "}",
              {"http://127.0.0.1:" + std::to_string(server.port()) + "/live.ts"});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(640, 200, is_yellow, 60s)) << read_text(run.log);
    // The spinner's arc in the middle of the picture, once the pictures stop coming.
    const auto spinner = run.wait_for(
        [](const Screenshot& s) { return count_in(s, {590, 310, 690, 410}, [](Rgb c) { return !is_yellow(c); }) > 60; },
        40s);
    run.x.screenshot().save_png(test_output_dir() / "buffering_spinner.png");
    EXPECT_TRUE(spinner) << read_text(run.log);
    run.close();
}

}  // namespace
}  // namespace nuvra::test
