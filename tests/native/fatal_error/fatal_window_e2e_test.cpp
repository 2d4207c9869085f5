// The report window and the stalled-start notice on a private X display, driven with xdotool;
// the copied report is read back with xclip.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/probe_process.h"
#include "native/fatal_error/report_child.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace nuvra::native::fatal_error {
namespace {
using namespace std::chrono_literals;

const std::string kProbe = NUVRA_FATAL_PROBE;

// Runs a command line on the display and returns its standard output.
std::string run_on(const test::XvfbSession& x, const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(("DISPLAY=" + x.display_name() + " " + command).c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
        pclose(pipe);
    }
    return output;
}

TEST(ReportWindow, ShowsConfirmsAndCopiesTheReportWithoutItsHint) {
    test::XvfbSession x;
    ASSERT_TRUE(x.ok());
    const std::string report = "Nuvra v0.1.0\nrender loop failed: device lost\n\n" + std::string(kReportRule) +
                               "\n2024-01-01T00:00:00.000000Z  INFO nuvra::render: frame 1 presented";
    test::ProbeProcess child(kProbe, {"--nuvra-fatal-report", "Nuvra stopped unexpectedly", "Copy", "Close", "failed"},
                             {"DISPLAY=" + x.display_name()}, true);
    child.write_stdin_and_close(report_child_input(report));
    EXPECT_EQ(child.read_stdout(1, 20s), "1");
    const auto window = x.wait_for_window("Nuvra stopped unexpectedly", 10s);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 820);
    EXPECT_EQ(window->height, 480);
    x.screenshot().save_png(test::test_output_dir() / "fatal_report_window.png");

    // Copy sits left of Close at the lower right: margin 12, buttons 96 x 28.
    const int copy_x = window->x + window->width - 2 * 12 - 96 - 96 / 2;
    const int copy_y = window->y + window->height - 12 - 28 / 2;
    run_on(x, "xdotool mousemove " + std::to_string(copy_x) + " " + std::to_string(copy_y) + " click 1");
    std::string copied;
    for (int i = 0; i < 50 && copied.empty(); ++i) {
        copied = run_on(x, "xclip -o -selection clipboard 2>/dev/null");
        if (copied.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(copied, report);
    EXPECT_FALSE(child.wait(200ms).finished);  // still serving the clipboard
}

TEST(ReportWindow, CloseEndsTheChildWithZero) {
    test::XvfbSession x;
    ASSERT_TRUE(x.ok());
    test::ProbeProcess child(kProbe, {"--nuvra-fatal-report", "Report", "Copy", "Close", "failed"},
                             {"DISPLAY=" + x.display_name()}, true);
    child.write_stdin_and_close("a report\r\nwith CR LF line ends");
    ASSERT_EQ(child.read_stdout(1, 20s), "1");
    const auto window = x.wait_for_window("Report", 10s);
    ASSERT_TRUE(window);
    run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id) + " key Escape");
    const test::ProbeEnd end = child.wait(10s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exit_code, 0);
}

TEST(StallNotice, EnterOnTheNoticeRestartsOnTheFirstOtherDevice) {
    test::XvfbSession x;
    ASSERT_TRUE(x.ok());
    test::TempDir dir;
    const auto restart_file = dir.path() / "restart.txt";
    test::ProbeProcess probe(kProbe, {"stalled-start"},
                             {"DISPLAY=" + x.display_name(), "NUVRA_TEST_STALL_TIMEOUT_MS=200",
                              "NUVRA_TEST_RESTART_FILE=" + restart_file.string()});
    // The message box names itself with a UTF-8 WM_NAME that only xwininfo reads back.
    std::string notice;
    for (int i = 0; i < 200 && notice.empty(); ++i) {
        const std::string tree = run_on(x, "xwininfo -root -tree");
        if (const auto at = tree.find(" \"The graphics card is not responding\""); at != std::string::npos)
            notice = tree.substr(tree.rfind("0x", at), at - tree.rfind("0x", at));
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(notice.empty());
    x.screenshot().save_png(test::test_output_dir() / "stalled_start_notice.png");
    run_on(x, "xdotool windowfocus --sync " + notice + " key Return");
    const test::ProbeEnd end = probe.wait(20s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exit_code, 0);
    const std::string restart = test::wait_for_file(restart_file, 10s);
    EXPECT_NE(restart.find("{\"adapter\":\"Fake Adapter B\""), std::string::npos) << restart;
}

}  // namespace
}  // namespace nuvra::native::fatal_error
