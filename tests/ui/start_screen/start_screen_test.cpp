#include <gtest/gtest.h>

#include "ui/start_screen/start_screen.h"
#include "ui/text/text.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;

TEST(StartScreenLayout, ColumnsRowsAndSizesFollowTheWindow) {
    struct Case {
        float w, h;
        bool resume, system;
        bool compact;
        int rows;
        float logo, tagline, block_width;
    };
    const Case cases[] = {
        {1280, 800, false, false, false, 4, 250 * (0.66f + 0.34f * 200 / 260), 71, 260},
        {900, 540, false, false, true, 2, 0, 0, 532},
        {500, 540, false, false, false, 4, 0, 0, 260},  // too narrow for two columns
        {1280, 720, true, false, false, 5, 250 * (0.66f + 0.34f * 120 / 260), 71, 260},
        {1920, 1200, false, false, false, 4, 250, 71, 260},  // the size factor stops at 1
    };
    for (const Case& c : cases) {
        const StartScreenLayout l = start_screen_layout(c.w, c.h, c.resume, c.system);
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(l.is_compact, c.compact);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_NEAR(l.logo_height, c.logo, 0.01f);
        EXPECT_FLOAT_EQ(l.tagline_height, c.tagline);
        EXPECT_FLOAT_EQ(l.block_width, c.block_width);
        EXPECT_FLOAT_EQ(l.x0, c.w / 2 - c.block_width / 2);
        EXPECT_GE(l.top, 24);
        EXPECT_EQ(l.buttons[static_cast<std::size_t>(StartButton::Resume)].has_value(), c.resume);
        EXPECT_FALSE(l.buttons[static_cast<std::size_t>(StartButton::OpenFolder)].has_value());
    }
    // Two columns: Capture Screen beside Open Files, 12 apart; the second row below.
    const StartScreenLayout compact = start_screen_layout(900, 540, false, false);
    const Rect files = *compact.buttons[static_cast<std::size_t>(StartButton::OpenFiles)];
    const Rect screen = *compact.buttons[static_cast<std::size_t>(StartButton::CaptureScreen)];
    const Rect stream = *compact.buttons[static_cast<std::size_t>(StartButton::OpenStream)];
    EXPECT_FLOAT_EQ(screen.x, files.x + 272);
    EXPECT_FLOAT_EQ(screen.y, files.y);
    EXPECT_FLOAT_EQ(stream.y, files.y + 50);
}

TEST(StartScreenLayout, TheSystemDialogAddsOpenFolderAtTheEndOfANarrowerOpenFiles) {
    const StartScreenLayout l = start_screen_layout(1280, 800, false, true);
    const Rect files = *l.buttons[static_cast<std::size_t>(StartButton::OpenFiles)];
    const Rect folder = *l.buttons[static_cast<std::size_t>(StartButton::OpenFolder)];
    EXPECT_FLOAT_EQ(files.w, 210);
    EXPECT_FLOAT_EQ(folder.x, files.x + 260 - 46);
    EXPECT_FLOAT_EQ(folder.w, 46);
    EXPECT_FLOAT_EQ(folder.y, files.y);
}

struct StartScreenFrames : ::testing::Test {
    UiContext ctx;
    StartScreenState state;
    StartScreenFrames() { ctx.fonts = text::text_system_new(); }
    StartScreenResult frame(std::int64_t ms, StartScreenInputs in, float pointer_x = -1, float pointer_y = -1,
                            std::uint32_t flags = 0) {
        in.version = "1.2.3";
        ui_frame_begin(ctx, at_ms(ms), 1280, 800, 800);
        if (pointer_x >= 0) testing::pointer(ctx, pointer_x, pointer_y, flags);
        return start_screen_draw(state, ctx, at_ms(ms), in);
    }
};

TEST_F(StartScreenFrames, FadesInKeepsStillForAQuickOpenThenFadesOutAndVanishesWithMedia) {
    const StartScreenInputs idle{.is_wanted = true};
    frame(0, idle);
    EXPECT_NEAR(frame(500, idle).logo.fade, 1, 1e-4);
    StartScreenInputs pending = idle;
    pending.is_open_pending = true;
    EXPECT_NEAR(frame(600, pending).logo.fade, 1, 1e-4);
    EXPECT_NEAR(frame(749, pending).logo.fade, 1, 1e-4);  // still within the first 150 ms
    frame(750, pending);
    EXPECT_LT(frame(900, pending).logo.fade, 1);
    EXPECT_NEAR(frame(1100, pending).logo.fade, 0, 1e-4);
    // Media shown: gone at once, and the logo placement says so.
    frame(1200, idle);
    frame(1400, idle);
    EXPECT_EQ(frame(1500, {}).logo, (LogoRecord{260, 1, 0, 0}));
}

TEST_F(StartScreenFrames, AButtonActsOnlyWhileTheScreenIsFullyWanted) {
    const StartScreenLayout l = start_screen_layout(1280, 800, false, false);
    const Rect files = *l.buttons[static_cast<std::size_t>(StartButton::OpenFiles)];
    const float cx = files.x + files.w / 2, cy = files.y + files.h / 2;
    const StartScreenInputs idle{.is_wanted = true};
    for (std::int64_t ms = 0; ms <= 600; ms += 100) frame(ms, idle, cx, cy);
    EXPECT_TRUE(frame(700, idle, cx, cy, testing::kPressRelease).clicks[StartButton::OpenFiles]);
    StartScreenInputs pending = idle;
    pending.is_open_pending = true;
    frame(800, pending, cx, cy);
    EXPECT_FALSE(frame(850, pending, cx, cy, testing::kPressRelease).clicks[StartButton::OpenFiles]);
}

}  // namespace
}  // namespace nuvra::ui
