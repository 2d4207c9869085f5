// The back request's choice: one thing per press, the layers that take the key first, then the
// open panels, then fullscreen, and the source last.
#include <gtest/gtest.h>

#include "app/render_loop/lifecycle/back_request.h"

namespace nuvra::app::render_loop::lifecycle {
namespace {

TEST(BackRequest, EachPressEndsTheTopmostOpenThing) {
    struct Case {
        BackFacts facts;
        BackStep step;
    };
    const Case cases[] = {
        {{}, BackStep::Nothing},
        {{.source_open = true}, BackStep::CloseSource},
        {{.fullscreen = true, .source_open = true}, BackStep::LeaveFullscreen},
        {{.fullscreen = true}, BackStep::LeaveFullscreen},
        {{.info_open = true, .fullscreen = true, .source_open = true}, BackStep::CloseInfo},
        {{.settings_open = true, .playlist_open = true, .source_open = true}, BackStep::CloseSettings},
        {{.playlist_open = true, .subtitle_lines_open = true}, BackStep::ClosePlaylist},
        {{.subtitle_lines_open = true, .info_open = true}, BackStep::CloseSubtitleLines},
        {{.picture_panel_open = true, .fullscreen = true}, BackStep::ClosePicturePanel},
        {{.layer_takes_key = true, .settings_open = true, .source_open = true}, BackStep::LeaveToLayer},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_back_step(c.facts), c.step) << static_cast<int>(c.step);
}

TEST(BackRequest, FactsComeFromTheSharedState) {
    native::shell::SharedWindowState state;
    EXPECT_EQ(choose_back_step(back_facts(state, true)), BackStep::CloseSource);
    state.output.fullscreen = true;
    EXPECT_EQ(choose_back_step(back_facts(state, true)), BackStep::LeaveFullscreen);
    state.playback.playlist_open = true;
    EXPECT_EQ(choose_back_step(back_facts(state, true)), BackStep::ClosePlaylist);
    state.keys.text_input_focused = true;  // the field cancels its own input
    EXPECT_EQ(choose_back_step(back_facts(state, true)), BackStep::LeaveToLayer);
}

}  // namespace
}  // namespace nuvra::app::render_loop::lifecycle
