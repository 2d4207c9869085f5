#include <gtest/gtest.h>

#include "app/render_loop/ui_pass/escape.h"
#include "app/render_loop/ui_pass/frame_keys.h"
#include "app/render_loop/ui_pass/keyboard_claim.h"
#include "app/render_loop/ui_pass/source_lines.h"
#include "ui/focus.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

using native::shell::KeyRouting;
using native::shell::UiKey;
using native::shell::UiKeyCode;

TEST(UiPassEscape, EachPressClosesTheTopmostOpenLayerFirst) {
    std::atomic<bool> overlay{true}, left{true}, side{false}, settings{true};
    int popups_closed = 0;
    EscapeLayers layers{.popups_open = true, .overlay = &overlay, .left_panel = &left, .side_panel = &side, .settings = &settings};
    const auto press = [&] { return handle_escape(layers, [&] { ++popups_closed; }); };
    EXPECT_EQ(press(), EscapeClosed::Popups);
    EXPECT_EQ(popups_closed, 1);
    EXPECT_TRUE(overlay);  // one thing per press
    layers.popups_open = false;
    EXPECT_EQ(press(), EscapeClosed::Overlay);
    EXPECT_EQ(press(), EscapeClosed::LeftPanel);
    EXPECT_EQ(press(), EscapeClosed::Settings);  // the side panel was not open
    EXPECT_EQ(press(), EscapeClosed::Nothing);
    EXPECT_FALSE(overlay || left || side || settings);
}

// A frame whose targets were registered: one ordinary button (1) and one text field (2), in a
// trapping scope (7) when asked.
ui::UiContext context_with_targets(std::uint64_t focused, std::uint64_t scope = 0, std::uint8_t scope_kind = 0) {
    ui::UiContext ctx;
    ctx.focus.targets = {{.rect = {0, 0, 100, 30}, .scope = scope, .widget = 1},
                         {.rect = {0, 40, 100, 30}, .scope = scope, .widget = 2, .kind = ui::FocusKind::TextField}};
    if (scope != 0) ctx.focus.scopes = {{.id = scope, .kind = scope_kind}};
    ctx.focus.focused_widget = focused;
    return ctx;
}

TEST(UiPassKeyboardClaim, TheLevelIsTheStrongestClaimOfTheFrame) {
    struct Case {
        std::uint64_t focused, scope;
        std::uint8_t scope_kind;
        ClaimFacts facts;
        KeyRouting expected;
    };
    const Case cases[] = {
        {0, 0, 0, {}, KeyRouting::Off},
        {0, 0, 0, {.dvd_menu_buttons = true}, KeyRouting::MenuKeys},
        {1, 0, 0, {}, KeyRouting::Navigation},
        {1, 0, 0, {.dvd_menu_buttons = true}, KeyRouting::Navigation},
        {2, 0, 0, {}, KeyRouting::Full},  // typing "f" goes to the field, not to fullscreen
        {1, 7, ui::kTrappingScope, {}, KeyRouting::Full},  // a modal dialog's button
        {1, 7, 1, {}, KeyRouting::Navigation},
        {0, 0, 0, {.source_picker_open = true}, KeyRouting::Full},
    };
    for (const Case& c : cases) {
        const ui::UiContext ctx = context_with_targets(c.focused, c.scope, c.scope_kind);
        EXPECT_EQ(keyboard_claim(ctx, c.facts), c.expected) << "focused " << c.focused << " scope kind " << int(c.scope_kind);
        EXPECT_EQ(text_field_focused(ctx), c.focused == 2);
    }
}

TEST(UiPassFrameKeys, QueuedKeysBecomeNavigationKeysWithTheirModifiers) {
    const UiKey keys[] = {UiKey::named(UiKeyCode::Tab, true), UiKey::named(UiKeyCode::Down), UiKey::character(U'f'),
                          UiKey::named(UiKeyCode::Enter, false, true)};
    const std::vector<ui::KeyEvent> events = key_events_of(keys);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, ui::named_key(ui::key::StepFocus));
    EXPECT_EQ(events[0].modifiers & ui::kModifierBack, ui::kModifierBack);
    EXPECT_EQ(events[1].code, ui::named_key(ui::key::Next));
    EXPECT_EQ(events[2], (ui::KeyEvent{U'f', 0}));
    EXPECT_EQ(events[3].code, ui::named_key(ui::key::Activate));
    EXPECT_EQ(events[3].modifiers & 2u, 2u);
}

TEST(UiPassFrameKeys, TabAndArrowsMoveTheFocusOverLastFramesTargets) {
    ui::UiContext ctx;
    // Two rows of two: 1 2 / 3 4.
    ctx.focus.previous_targets = {{.rect = {0, 0, 100, 30}, .widget = 1},
                                  {.rect = {120, 0, 100, 30}, .widget = 2},
                                  {.rect = {0, 50, 100, 30}, .widget = 3},
                                  {.rect = {120, 50, 100, 30}, .widget = 4}};
    const auto route = [&](UiKey key) {
        const std::vector<ui::KeyEvent> events = key_events_of(std::span(&key, 1));
        route_focus_keys(ctx, events);
        return ctx.focus.focused_widget;
    };
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Tab)), 1u);
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Tab)), 2u);
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Down)), 4u);
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Left)), 3u);
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Tab, true)), 2u);
    EXPECT_EQ(route(UiKey::named(UiKeyCode::Up)), 2u);  // nothing above: the focus stays
}

TEST(UiPassSourceLines, PictureTabLeadsWithTheSourceAndSoundTabSaysWhenThereIsNone) {
    ui::source_info::SourceFacts facts;
    facts.source = "/films/clip.mkv";
    facts.picture = ui::source_info::PictureFacts{.format = "h264", .width = 1920, .height = 1080,
                                                  .frame_rate = std::pair(24000u, 1001u)};
    facts.depth = "Side by side";
    const auto picture = info_lines(facts, InfoTab::Picture);
    ASSERT_EQ(picture.size(), 3u);
    EXPECT_EQ(picture[0].value, "/films/clip.mkv");
    EXPECT_EQ(picture[1].value, "1920\xC3\x97" "1080 \xC2\xB7 23.976 fps \xC2\xB7 H264");
    EXPECT_EQ(picture[2].value, "Side by side");
    const auto sound = info_lines(facts, InfoTab::Sound);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_FALSE(sound[0].value.empty());
    facts.sound = "AAC \xC2\xB7 Stereo \xC2\xB7 48000 Hz";
    EXPECT_EQ(info_lines(facts, InfoTab::Sound)[0].value, *facts.sound);
}

}  // namespace
}  // namespace nuvra::app::render_loop::ui_pass
