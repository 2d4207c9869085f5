// The render loop's Win32Shell over a message port and window facts, and the small services
// beside it: the pointer scale, the frame sleeper, the help page.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "native/shell/app_message.h"
#include "native/shell/internal/help.h"
#include "native/shell/internal/render_thread.h"
#include "native/shell/linux_shell.h"
#include "native/shell/pointer_size.h"

namespace nuvra::native::shell {
namespace {

namespace pw = platform::window;

class LinuxShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        port_ = std::make_shared<pw::MessagePort>(SDL_RegisterEvents(1));
        facts_->client_size = Extent{1920, 1080};
        facts_->client_origin = Point{2021, 40};
        facts_->set_displays({{.index = 0, .name = "A", .bounds = {0, 0, 1920, 1080}, .mode = pw::DisplayMode{1920, 1080, 0}},
                              {.index = 1, .name = "B", .bounds = {1920, 0, 4480, 1440}, .mode = pw::DisplayMode{2560, 1440, 144}}},
                             1);
        shell_ = make_win32_shell({port_, facts_, nullptr, context_, 1.5f});
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    std::vector<pw::Message> posted() {
        std::vector<pw::Message> messages;
        while (auto item = port_->take()) messages.push_back(item->message);
        return messages;
    }

    SharedStateCell cell_;  // outlives the shell, which a test may point at it
    std::shared_ptr<pw::MessagePort> port_;
    std::shared_ptr<pw::WindowFacts> facts_ = std::make_shared<pw::WindowFacts>();
    std::shared_ptr<ShellContext> context_ = std::make_shared<ShellContext>();
    std::shared_ptr<Win32Shell> shell_;
};

TEST_F(LinuxShellTest, RequestsArePostedWithTheirParameters) {
    shell_->request_fullscreen_switch();
    shell_->request_fullscreen();
    shell_->reapply_fullscreen();
    shell_->reregister_hotkeys();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> seen;
    for (const auto& m : posted()) seen.emplace_back(m.id, m.wparam);
    using A = AppMessage;
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                        {message_id(A::FullscreenRequest), 0}, {message_id(A::FullscreenRequest), 1},
                        {message_id(A::ReapplyFullscreen), 0}, {message_id(A::RegisterHotkeys), 0}}));
}

TEST_F(LinuxShellTest, TheImeIsSwitchedOnlyWhenTypingStartsOrStops) {
    shell_->set_ime_area(std::array<float, 4>{10.4f, 20.6f, NAN, 18.0f});
    shell_->set_ime_area(std::array<float, 4>{11.0f, 20.0f, 2.0f, 18.0f});
    shell_->set_ime_area(std::nullopt);
    const auto messages = posted();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wparam, 1u);
    EXPECT_EQ(messages[1].wparam, 0u);
    EXPECT_EQ(context_->ime_caret_rect[0], 11);
    shell_->set_ime_area(std::array<float, 4>{0, 0, NAN, 0});
    EXPECT_EQ(context_->ime_caret_rect[2], 0);  // NaN stores 0
}

TEST_F(LinuxShellTest, QueriesAnswerFromTheWindowsFacts) {
    EXPECT_EQ(shell_->query_client_size(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    facts_->client_size = Extent{};  // minimised
    EXPECT_EQ(shell_->query_client_size(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    EXPECT_FLOAT_EQ(shell_->dpi_scale(), 1.5f);

    EXPECT_FALSE(shell_->cursor_position());
    facts_->client_size = Extent{1920, 1080};
    facts_->pointer = Point{2021 + 1919, 40 + 1079};
    facts_->pointer_known = true;
    const auto cursor = shell_->cursor_position();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->screen_x, 2021 + 1919);
    EXPECT_FLOAT_EQ(cursor->offset_x, 1919.0f);  // relative to the client origin
    EXPECT_FLOAT_EQ(cursor->offset_y, 1079.0f);
    EXPECT_FLOAT_EQ(cursor->client_width, 1920.0f);
    EXPECT_FLOAT_EQ(cursor->client_height, 1080.0f);
}

TEST_F(LinuxShellTest, TheRefreshRateIsAskedAgainAfterADisplayChange) {
    EXPECT_FLOAT_EQ(shell_->refresh_rate_hz(), 144.0f);
    facts_->set_displays({{.index = 0, .name = "A", .bounds = {0, 0, 1920, 1080}, .mode = pw::DisplayMode{1920, 1080, 0}},
                          {.index = 1, .name = "B", .bounds = {1920, 0, 4480, 1440}, .mode = pw::DisplayMode{2560, 1440, 60}}},
                         1);
    EXPECT_FLOAT_EQ(shell_->refresh_rate_hz(), 144.0f);  // same display, no change announced: cached
    ++context_->display_change_count;
    EXPECT_FLOAT_EQ(shell_->refresh_rate_hz(), 60.0f);
    facts_->set_displays(facts_->displays(), 0);  // a display reporting 0 Hz: the default
    EXPECT_FLOAT_EQ(shell_->refresh_rate_hz(), 60.0f);
    EXPECT_EQ(shell_->display_generation(), 1u);
}

TEST_F(LinuxShellTest, ASystemDialogLeavesAFramePackedKatangaFullscreenFirst) {
    context_->cell = &cell_;
    context_->cell->publish(std::make_shared<SharedWindowState>());
    SharedWindowState& state = *context_->cell->get();
    shell_->begin_system_dialog();
    EXPECT_TRUE(posted().empty());
    state.output.fullscreen = true;
    state.output.frame_packing_outcome = display::FramePackingMethod::KatangaFramePacked;
    state.output.fullscreen_output_mode = OutputMode::Katanga;
    state.playback.pause_applies = true;
    shell_->begin_system_dialog();
    EXPECT_TRUE(state.playback.paused);
    const auto messages = posted();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, message_id(AppMessage::ToggleFullscreen));
}

TEST(PointerSize, TheScaleRunsFromTheStandardSizeToEightTimesIt) {
    EXPECT_FLOAT_EQ(pointer_scale_for(std::nullopt), 1.0f);
    EXPECT_FLOAT_EQ(pointer_scale_for(16), 1.0f);
    EXPECT_FLOAT_EQ(pointer_scale_for(24), 1.0f);
    EXPECT_FLOAT_EQ(pointer_scale_for(36), 1.5f);
    EXPECT_FLOAT_EQ(pointer_scale_for(400), 8.0f);
    SharedWindowState state;
    read_pointer_size(state, 48);
    EXPECT_FLOAT_EQ(state.pointer_scale, 2.0f);
}

TEST(RenderThread, PriorityNamesAndTheFrameSleeper) {
    EXPECT_EQ(internal::priority_name(0), "normal");
    EXPECT_EQ(internal::priority_name(10), "below-normal");
    EXPECT_EQ(internal::priority_name(19), "idle");
    EXPECT_EQ(internal::priority_name(-5), "above-normal");
    EXPECT_EQ(internal::priority_name(-15), "high");
    EXPECT_EQ(internal::priority_name(-20), "realtime");
    const auto timer = internal::create_frame_timer();
    const auto start = std::chrono::steady_clock::now();
    timer->sleep(0, 0);
    timer->sleep(0, 2'000'000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

TEST(Help, OnlyAnHttpsSiteGivesAHelpPage) {
    EXPECT_EQ(internal::help_page_url("https://nuvra.example/"), "https://nuvra.example/help");
    EXPECT_FALSE(internal::help_page_url(""));
    EXPECT_FALSE(internal::help_page_url("http://nuvra.example"));
    EXPECT_FALSE(internal::help_page_url("https://x/?q=1"));
    EXPECT_FALSE(internal::help_page_url("https://"));
}

}  // namespace
}  // namespace nuvra::native::shell
