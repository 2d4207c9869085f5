#include <gtest/gtest.h>

#include <deque>

#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/report_child.h"

namespace nuvra::native::fatal_error {
namespace {

class FakeReportWindow : public ReportWindow {
public:
    std::deque<ReportWindowResult> results;  // one per showing
    int failing_copies = 0;                  // copies that fail before one succeeds
    std::vector<std::string> shown, copied;
    bool kept_alive = false;

    ReportWindowResult show(const ReportChildTexts&, std::string_view text) override {
        shown.emplace_back(text);
        if (results.empty()) return ReportWindowResult::Closed;
        const auto result = results.front();
        results.pop_front();
        return result;
    }
    bool copy_to_clipboard(const std::string& text) override {
        copied.push_back(text);
        return failing_copies-- <= 0;
    }
    void keep_clipboard_alive() override { kept_alive = true; }
};

const ReportChildTexts kTexts{"Nuvra stopped unexpectedly", "Copy", "Close", "It could not be copied."};

TEST(ReportChild, InputCarriesTheHintTheRuleAndTheReport) {
    const std::string input = report_child_input("Nuvra v1\nboom");
    // This build names no support address, so the hint asks for a bug report.
    EXPECT_TRUE(input.starts_with("Click Copy, then paste the report into a bug report.\n\n"));
    EXPECT_TRUE(input.ends_with("\n\n" + std::string(kReportRule) + "\nNuvra v1\nboom"));
    EXPECT_EQ(strip_report_preamble(input), "Nuvra v1\nboom");
}

TEST(ReportChild, CopyPutsTheReportWithoutTheHintOnTheClipboard) {
    FakeReportWindow window;
    window.results = {ReportWindowResult::Copy};
    const std::string input = report_child_input("the report");
    EXPECT_EQ(run_fatal_report_child(kTexts, input, window), 0);
    EXPECT_EQ(window.copied, std::vector<std::string>{"the report"});
    EXPECT_TRUE(window.kept_alive);
}

TEST(ReportChild, AFailedCopyShowsTheNoticeOnceOnTop) {
    FakeReportWindow window;
    window.results = {ReportWindowResult::Copy, ReportWindowResult::Copy, ReportWindowResult::Closed};
    window.failing_copies = 2;
    EXPECT_EQ(run_fatal_report_child(kTexts, "input", window), 0);
    ASSERT_EQ(window.shown.size(), 3u);
    EXPECT_EQ(window.shown[0], "input");
    EXPECT_EQ(window.shown[1], "It could not be copied.\n\ninput");
    EXPECT_EQ(window.shown[2], "It could not be copied.\n\ninput");  // notices never pile up
    EXPECT_FALSE(window.kept_alive);
}

TEST(ReportChild, FiveFailedCopiesEndTheChild) {
    FakeReportWindow window;
    window.results.assign(10, ReportWindowResult::Copy);
    window.failing_copies = 100;
    EXPECT_EQ(run_fatal_report_child(kTexts, "input", window), 0);
    EXPECT_EQ(window.copied.size(), 5u);
    EXPECT_EQ(window.shown.size(), 5u);
}

TEST(ReportChild, ExitCodeTellsWhetherAWindowCameUp) {
    FakeReportWindow not_built;
    not_built.results = {ReportWindowResult::NotBuilt};
    EXPECT_EQ(run_fatal_report_child(kTexts, "input", not_built), 1);

    FakeReportWindow second_not_built;
    second_not_built.results = {ReportWindowResult::Copy, ReportWindowResult::NotBuilt};
    second_not_built.failing_copies = 1;
    EXPECT_EQ(run_fatal_report_child(kTexts, "input", second_not_built), 0);
}

TEST(ReportChild, MissingArgumentsEndWithOne) {
    const std::vector<std::string> too_few{"--nuvra-fatal-report", "title", "Copy", "Close"};
    EXPECT_EQ(run_fatal_report_child_main(too_few), 1);
    const std::vector<std::string> bad_text{"--nuvra-fatal-report", "title", "Copy", "Close", "\xFF\xFE"};
    EXPECT_EQ(run_fatal_report_child_main(bad_text), 1);
}

}  // namespace
}  // namespace nuvra::native::fatal_error
