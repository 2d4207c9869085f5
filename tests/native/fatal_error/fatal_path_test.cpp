#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "native/fatal_error/internal/fatal_path.h"

namespace nuvra::native::fatal_error::internal {
namespace {

struct ProcessEnded {
    int code;
};

class FakeOutlets : public ReportOutlets {
public:
    bool child_takes_over = true;
    std::vector<std::string> children, boxes;
    std::mutex mutex;

    bool start_report_child(const std::string& full_report) override {
        std::lock_guard lock(mutex);
        children.push_back(full_report);
        return child_takes_over;
    }
    void show_message_box(const std::string& short_report) override {
        std::lock_guard lock(mutex);
        boxes.push_back(short_report);
    }
    [[noreturn]] void end_process(int exit_code) override { throw ProcessEnded{exit_code}; }
};

class FakeWindow : public RenderWindowLink {
public:
    bool accepts_fatal_close = true, accepts_close = true;
    int fatal_closes = 0, closes = 0;
    bool post_fatal_close() override { return ++fatal_closes, accepts_fatal_close; }
    bool post_close() override { return ++closes, accepts_close; }
};

TEST(FatalPath, FirstErrorWinsAcrossThreads) {
    FakeOutlets outlets;
    FatalErrorPath path(outlets);
    FakeWindow window;
    path.set_window_link(&window);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&path, i] {
            const std::string message = "failure " + std::to_string(i);
            if (i % 2) path.report(message);
            else path.report_direct(message);
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(path.has_started());
    ASSERT_EQ(outlets.children.size(), 1u);
    EXPECT_TRUE(outlets.boxes.empty());
    path.report("later");  // returns at once and shows nothing
    path.report_direct("later");
    EXPECT_EQ(outlets.children.size(), 1u);
}

TEST(FatalPath, WindowShowsTheShortReportWhenTheChildCannotTakeOver) {
    FakeOutlets outlets;
    outlets.child_takes_over = false;
    FatalErrorPath path(outlets);
    path.set_machine_summary("Machine: test\n");
    FakeWindow window;
    path.set_window_link(&window);
    path.report("device lost");
    EXPECT_EQ(window.fatal_closes, 1);
    EXPECT_TRUE(outlets.boxes.empty());  // the window procedure shows it, not the failing thread
    path.show_pending();
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_NE(outlets.boxes[0].find("Machine: test\ndevice lost"), std::string::npos);
    path.show_pending();  // taken out: shown once
    EXPECT_EQ(outlets.boxes.size(), 1u);
}

TEST(FatalPath, WithoutAWindowTheBoxShowsHereAndTheProcessEnds) {
    FakeOutlets outlets;
    outlets.child_takes_over = false;
    FatalErrorPath path(outlets);
    try {
        path.report("render thread could not start: no memory");
        FAIL() << "the process should have ended";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.code, 1);
    }
    EXPECT_EQ(outlets.boxes.size(), 1u);
}

TEST(FatalPath, AWindowThatCannotTakeTheMessageIsClosedPlainly) {
    FakeOutlets outlets;
    FatalErrorPath path(outlets);
    FakeWindow window;
    window.accepts_fatal_close = false;
    path.set_window_link(&window);
    path.report("uncaptured GPU error");
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(outlets.boxes.empty());  // the child took over: nothing pending
}

TEST(FatalPath, DirectEntryFallsBackToTheMessageBox) {
    FakeOutlets outlets;
    outlets.child_takes_over = false;
    FatalErrorPath path(outlets);
    path.report_direct("failed to create native render window");
    ASSERT_EQ(outlets.boxes.size(), 1u);
    EXPECT_NE(outlets.boxes[0].find("\nfailed to create native render window"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::native::fatal_error::internal
