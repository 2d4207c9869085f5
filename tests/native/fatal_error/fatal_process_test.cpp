// The failure path across processes: the probe fails in several ways and the report child
// (a capturing stand-in here) receives the report.
#include <gtest/gtest.h>

#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/probe_process.h"
#include "native/fatal_error/report_child.h"
#include "support/temp_dir.h"

namespace nuvra::native::fatal_error {
namespace {
using namespace std::chrono_literals;

const std::string kProbe = NUVRA_FATAL_PROBE;

TEST(FatalProcess, RenderLoopErrorReachesTheReportChildWithTheLastLogLines) {
    test::TempDir dir;
    const auto report_file = dir.path() / "report.txt";
    test::ProbeProcess probe(kProbe, {"render-error"},
                             {"NUVRA_TEST_REPORT_CAPTURE=" + report_file.string(), "NUVRA_LOG=info"});
    const test::ProbeEnd end = probe.wait(30s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exit_code, 1);  // no render window to close: the failure path ends the process
    const std::string input = test::wait_for_file(report_file, 5s);
    EXPECT_TRUE(input.starts_with("Click Copy, then paste the report")) << input;
    const std::string report = strip_report_preamble(input);
    EXPECT_TRUE(report.starts_with("Nuvra v")) << report;
    EXPECT_NE(report.find("\nrender loop failed: swapchain lost and could not be rebuilt\n\n" + std::string(kReportRule)),
              std::string::npos) << report;
    EXPECT_NE(report.find("nuvra::render: frame 1 presented"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("nuvra::render: frame 12 presented")) << report;
}

TEST(FatalProcess, NullDereferenceIsReportedByTheWatcherAndEndsTheProgram) {
    test::TempDir dir;
    const auto report_file = dir.path() / "report.txt";
    test::ProbeProcess probe(kProbe, {"null-dereference"}, {"NUVRA_TEST_REPORT_CAPTURE=" + report_file.string()});
    const test::ProbeEnd end = probe.wait(30s);
    ASSERT_TRUE(end.finished) << "the crashed program hangs";
    EXPECT_EQ(end.signal, SIGSEGV);
    const std::string report = strip_report_preamble(test::wait_for_file(report_file, 15s));
    EXPECT_NE(report.find("Machine: probe machine\nnative crash: access violation (SIGSEGV, code 1) at 0x"),
              std::string::npos) << report;
    EXPECT_NE(report.find(" in " + std::filesystem::canonical(kProbe).string() + " +0x"), std::string::npos) << report;
    EXPECT_NE(report.find(" while reading 0x0000000000000000"), std::string::npos) << report;
}

class ReportChildStart : public testing::Test {
protected:
    void SetUp() override { setenv("NUVRA_TEST_REPORT_CAPTURE", (dir_.path() / "input.txt").c_str(), 1); }
    void TearDown() override {
        unsetenv("NUVRA_TEST_REPORT_CAPTURE");
        unsetenv("NUVRA_TEST_REPORT_BEHAVIOUR");
    }
    bool start(const char* behaviour, std::chrono::milliseconds timeout = 10s) {
        setenv("NUVRA_TEST_REPORT_BEHAVIOUR", behaviour, 1);
        return start_fatal_report_child("Nuvra v0\nthe report", {.executable = kProbe, .confirm_timeout = timeout});
    }
    test::TempDir dir_;
};

TEST_F(ReportChildStart, ConfirmedChildGetsTheWholeInput) {
    EXPECT_TRUE(start("confirm"));
    EXPECT_EQ(test::wait_for_file(dir_.path() / "input.txt", 5s), report_child_input("Nuvra v0\nthe report"));
}

TEST_F(ReportChildStart, ChildThatEndsOrAnswersWronglyHasNotComeUp) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(start("exit"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);  // no waiting for the time limit
    EXPECT_FALSE(start("wrong-byte"));
}

TEST_F(ReportChildStart, SlowChildIsEndedAtTheTimeLimit) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(start("slow", 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST(ReportChildMain, InputThatIsNotUtf8EndsWithOneAndNoWindow) {
    test::ProbeProcess child(kProbe, {"--nuvra-fatal-report", "t", "c", "x", "n"}, {"DISPLAY="}, true);
    child.write_stdin_and_close("report \xC3\x28 broken");
    const test::ProbeEnd end = child.wait(10s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(child.read_stdout(1, 100ms), "");
}

TEST(StalledStart, NoticeListsTheDevicesAndAChoiceRestartsOnIt) {
    test::TempDir dir;
    const auto notice_file = dir.path() / "notice.txt", restart_file = dir.path() / "restart.txt";
    test::ProbeProcess probe(kProbe, {"stalled-start"},
                             {"NUVRA_TEST_STALL_TIMEOUT_MS=300", "NUVRA_TEST_STALL_PICK=0",
                              "NUVRA_TEST_NOTICE_FILE=" + notice_file.string(),
                              "NUVRA_TEST_RESTART_FILE=" + restart_file.string(), "NUVRA_RELAUNCH=/tmp/stale"});
    const test::ProbeEnd end = probe.wait(30s);
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exit_code, 0);
    const std::string notice = test::wait_for_file(notice_file, 5s);
    EXPECT_NE(notice.find("Nuvra has been waiting 0 seconds for "), std::string::npos) << notice;
    EXPECT_NE(notice.find("\nStart on Fake Adapter B instead\n"), std::string::npos) << notice;
    EXPECT_TRUE(notice.ends_with("\nQuit Nuvra\n")) << notice;

    const std::string restart = test::wait_for_file(restart_file, 10s);
    EXPECT_NE(restart.find("{\"adapter\":\"Fake Adapter B\",\"stalled\":\""), std::string::npos) << restart;
    EXPECT_NE(restart.find("\"previous_pid\":" + std::to_string(probe.pid()) + "}\n"), std::string::npos) << restart;
    EXPECT_NE(restart.find("\nFake Adapter B\nrestarted\n--fullscreen\nrelaunch=\n"), std::string::npos) << restart;
}

}  // namespace
}  // namespace nuvra::native::fatal_error
