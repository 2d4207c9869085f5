#include <gtest/gtest.h>

#include "app/render_loop/playback/chapter_steps.h"

namespace nuvra::app::render_loop::playback {
namespace {

using namespace std::chrono_literals;
using Key = subtitle::discovery::SubtitleTrackKey;

TEST(SubtitleAnnouncement, ANewTrackAtOnceTheSameOnceASecond) {
    SubtitleAnnouncement last;
    const auto t0 = std::chrono::steady_clock::now();
    const Key first{.kind = Key::Kind::Embedded, .stream_index = 2};
    const Key other{.kind = Key::Kind::External, .source_id = 0, .stream_index = 0};
    EXPECT_TRUE(last.due(first, t0));
    EXPECT_FALSE(last.due(first, t0 + 16ms));
    EXPECT_TRUE(last.due(other, t0 + 32ms));  // another track: on the same frame
    EXPECT_FALSE(last.due(other, t0 + 1031ms));
    EXPECT_TRUE(last.due(other, t0 + 1032ms));  // kept: again a second later
    // Subtitles off: nothing is announced, and turning the same track on again announces it.
    EXPECT_FALSE(last.due(std::nullopt, t0 + 1100ms));
    EXPECT_FALSE(last.due(Key{}, t0 + 1110ms));
    EXPECT_TRUE(last.due(other, t0 + 1120ms));
}

}  // namespace
}  // namespace nuvra::app::render_loop::playback
