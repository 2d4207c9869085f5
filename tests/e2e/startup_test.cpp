// Program start-up as users meet it: refused headless switches, one instance that takes a later
// start's request, the URL handler registration and the relaunch file read at start. Every run
// gets its own profile, XDG folders and runtime folder.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <X11/keysym.h>

#include "e2e/dialog_input.h"
#include "e2e/program_run.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace nuvra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Startup, HeadlessSwitchesEndWithExitCodeTwo) {
    ProgramFolders folders;
    for (const char* name : {"--measure", "--batch-test", "--batch-report", "--batch-manifest", "--batch-progress",
                             "--depth-dump", "--visualizer-render"}) {
        const fs::path log = folders.root.path() / "headless.log";
        auto nuvra = start_logged({"x", name}, folders.env(), log);
        EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(2)) << name;
        EXPECT_NE(read_text(log).find(std::string(name) + " is not available in this build"), std::string::npos)
            << read_text(log);
    }
    auto after_end = start_logged({"--", "--depth-dump"}, folders.env(), folders.root.path() / "after.log");
    EXPECT_EQ(after_end->wait_exit(20s), std::optional<int>(2));
}

TEST(Startup, ASecondStartHandsItsRequestToTheFirst) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ProgramFolders folders;
    // A relaunch file left for this start: read once and removed.
    const fs::path relaunch_file = folders.profile / "nuvra-relaunch-1.json";
    std::ofstream(relaunch_file) << R"({"previous_pid":null,"resume":null})";
    auto first_env = folders.env(x.display_name(), "info,nuvra::native::shell::fullscreen=debug");
    first_env.push_back("NUVRA_RELAUNCH=" + relaunch_file.string());
    const fs::path first_log = folders.root.path() / "first.log";
    auto first = start_logged({}, first_env, first_log);
    ASSERT_TRUE(first->started());
    const auto window = x.wait_for_window("Nuvra Media Player", 30s);
    ASSERT_TRUE(window) << "no window titled Nuvra appeared\n" << read_text(first_log);
    EXPECT_FALSE(fs::exists(relaunch_file));

    const fs::path clip = folders.root.path() / "b.mkv";
    std::ofstream(clip) << "not really a video";
    const fs::path second_log = folders.root.path() / "second.log";
    auto second = start_logged({clip.string(), "--fs"}, folders.env(x.display_name()), second_log);
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << read_text(second_log);
    EXPECT_TRUE(wait_for_text(first_log, "received a launch request from another start", 10s)) << read_text(first_log);
    const std::string received = read_text(first_log);
    EXPECT_NE(received.find("paths=" + clip.string()), std::string::npos) << received;
    EXPECT_NE(received.find("fullscreen=true"), std::string::npos) << received;
    // The window takes the path into the render loop's queue and goes fullscreen as asked.
    EXPECT_TRUE(wait_for_text(first_log, "open request taken entries=" + clip.string() + " placement=0 link=false", 10s))
        << read_text(first_log);
    EXPECT_TRUE(wait_for_text(first_log, "fullscreen toggle on the window thread", 10s)) << read_text(first_log);
    EXPECT_TRUE(first->running());

    // The URL handler was registered in this run's own data folder, pointing at the program.
    const std::string desktop = read_text(folders.data / "applications" / "nuvra-url-handler.desktop");
    EXPECT_NE(desktop.find("Exec=\"" + fs::canonical(NUVRA_BINARY).string() + "\" %u"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("MimeType=x-scheme-handler/nuvra;"), std::string::npos);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(first->wait_exit(20s), std::optional<int>(0));
}

// The first start is slow to finish starting (here: xdg-mime takes 8 s, as it can on a busy
// desktop); a second start meanwhile still hands its request over, which waits for the window.
TEST(Startup, ASecondStartReachesAFirstThatIsStillStarting) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ProgramFolders folders;
    const fs::path tools = folders.root.path() / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "xdg-mime") << "#!/bin/sh\nexec /bin/sleep 8\n";
    fs::permissions(tools / "xdg-mime", fs::perms::owner_all);
    auto first_env = folders.env(x.display_name());
    first_env.push_back("PATH=" + tools.string());
    const fs::path first_log = folders.root.path() / "first.log";
    auto first = start_logged({}, first_env, first_log);
    ASSERT_TRUE(wait_for_text(first_log, "registering nuvra:// protocol handler at", 20s)) << read_text(first_log);

    const fs::path clip = folders.root.path() / "c.mkv";
    std::ofstream(clip) << "not really a video";
    const fs::path second_log = folders.root.path() / "second.log";
    auto second = start_logged({clip.string()}, folders.env(x.display_name()), second_log);
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << read_text(second_log);
    EXPECT_TRUE(wait_for_text(first_log, "received a launch request from another start", 30s)) << read_text(first_log);
    EXPECT_NE(read_text(first_log).find("paths=" + clip.string()), std::string::npos) << read_text(first_log);
    const auto window = x.wait_for_window("Nuvra Media Player", 30s);
    ASSERT_TRUE(window) << read_text(first_log);
    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(first->wait_exit(30s), std::optional<int>(0)) << read_text(first_log);
}

// Top-level windows titled `title` (WM_NAME), mapped or not.
int count_windows(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int matching = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            matching += title == name;
            XFree(name);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return matching;
}

TEST(Startup, TheSettingAllowMultipleInstancesLetsASecondStartRun) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ProgramFolders folders;
    const fs::path first_log = folders.root.path() / "first.log";
    auto first = start_logged({}, folders.env(x.display_name()), first_log);
    const auto window = x.wait_for_window("Nuvra Media Player", 30s);
    ASSERT_TRUE(window) << read_text(first_log);

    // Only the JSON value true counts: the text "true" still hands the request over.
    std::ofstream(folders.profile / "settings.json") << R"({"allow_multiple_instances": "true"})";
    auto handing_over = start_logged({}, folders.env(x.display_name()), folders.root.path() / "second.log");
    EXPECT_EQ(handing_over->wait_exit(30s), std::optional<int>(0));
    EXPECT_TRUE(wait_for_text(first_log, "another start asked for this window", 10s)) << read_text(first_log);

    std::ofstream(folders.profile / "settings.json") << R"({"allow_multiple_instances": true})";
    const fs::path third_log = folders.root.path() / "third.log";
    auto beside = start_logged({}, folders.env(x.display_name()), third_log);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count_windows(x.display_name(), "Nuvra Media Player") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_windows(x.display_name(), "Nuvra Media Player"), 2) << read_text(third_log);
    EXPECT_TRUE(beside->running());
    EXPECT_TRUE(first->running());
}

TEST(Startup, ASecondStartWithNobodyListeningFailsInsteadOfLosingItsRequest) {
    ProgramFolders folders;
    // This test process holds the instance lock like an instance that never opens a window.
    const fs::path lock_folder = folders.runtime / "nuvra";
    fs::create_directories(lock_folder);
    fs::permissions(lock_folder, fs::perms::owner_all);
    const int lock = ::open((lock_folder / "com.nuvra.app.single-instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_SH), 0);
    const fs::path log = folders.root.path() / "second.log";
    auto second = start_logged({}, folders.env(), log);
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(1));
    EXPECT_NE(read_text(log).find("the running instance did not take this start's request"), std::string::npos)
        << read_text(log);
    ::close(lock);
}

TEST(Startup, ALinkFromOutsideOpensOnlyAfterTheUserAgrees) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "link.log";
    auto env = folders.env(x.display_name());
    env.push_back("LC_ALL=de_DE.UTF-8");  // the question speaks the system's language
    auto nuvra = start_logged({"nuvra://open?url=https%3A%2F%2Fexample.org%2Fv.m3u8&referer=https%3A%2F%2Fsite"}, env,
                              log);
    const auto question = wait_for_dialog(x.display_name(), "Nuvra - Stream aus dem Web öffnen?", 30s);
    ASSERT_TRUE(question) << "no question appeared\n" << read_text(log);
    EXPECT_NE(read_text(log).find("prompting user for confirmation url=https://example.org/v.m3u8 header_count=1"),
              std::string::npos)
        << read_text(log);
    ASSERT_TRUE(press_key(x.display_name(), *question, XK_Return));  // the default answer: No
    EXPECT_TRUE(wait_for_text(log, "nuvra:// invocation declined by user", 10s)) << read_text(log);
    const auto window = x.wait_for_window("Nuvra Media Player", 30s);  // the window opens with nothing to play
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0));
}

TEST(Startup, ARefusedLinkIsNeverAskedAbout) {
    XvfbSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "link.log";
    auto nuvra = start_logged({"nuvra://open?url=file%3A%2F%2F%2Fetc%2Fpasswd"}, folders.env(x.display_name()), log);
    const auto window = x.wait_for_window("Nuvra Media Player", 30s);
    ASSERT_TRUE(window) << read_text(log);
    EXPECT_NE(read_text(log).find("ignoring a malformed nuvra:// argument: "), std::string::npos) << read_text(log);
    EXPECT_EQ(read_text(log).find("prompting user"), std::string::npos);
    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0));
}

}  // namespace
}  // namespace nuvra::test
