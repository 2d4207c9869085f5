#include "app/render_loop/entry_end/track_end.h"

#include <gtest/gtest.h>

namespace nuvra::app::render_loop::entry_end {
namespace {

playlist::PlaylistEntry stretch(std::string locator, std::uint64_t start_s, std::optional<std::uint64_t> stop_s) {
    playlist::PlaylistEntry entry = playlist::make_entry(std::move(locator));
    entry.clip = playlist::ClipRange{.start = {.secs = start_s}};
    if (stop_s) entry.clip->stop = playlist::ClipTime{.secs = *stop_s};
    return entry;
}

MediaTime seconds(double s) { return media_time_from_seconds(s); }

TEST(TrackEnd, AStretchRunsOnIntoTheSameFilesNextStretchAndEndsOtherwise) {
    // Three tracks of one cue sheet, a gap before the fourth, then another file.
    const std::vector<playlist::PlaylistEntry> list{
        stretch("/m/album.flac", 0, 200), stretch("/m/album.flac", 200, 400), stretch("/m/album.flac", 400, 500),
        stretch("/m/album.flac", 510, std::nullopt), playlist::make_entry("/m/other.flac")};
    struct Case {
        const char* name;
        std::size_t current;
        double position_s;
        TrackEnd expected;
    };
    const Case cases[] = {
        {"inside the first track", 0, 199.9, {}},
        {"at its stop: the next track follows on", 0, 200, {.kind = TrackEndKind::RunsOn, .next = 1}},
        {"second into third", 1, 400.2, {.kind = TrackEndKind::RunsOn, .next = 2}},
        {"a gap before the next stretch: ended", 2, 500, {.kind = TrackEndKind::Ended}},
        {"no stop: the file's own end decides", 3, 9000, {}},
        {"not a stretch", 4, 9000, {}},
        {"past the list", 7, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(track_end(list, c.current, seconds(c.position_s)), c.expected) << c.name;
}

TEST(TrackEnd, TheLastStretchOfAListEndsAtItsStop) {
    const std::vector<playlist::PlaylistEntry> list{stretch("/m/a.flac", 0, 60), stretch("/m/b.flac", 60, 120)};
    EXPECT_EQ(track_end(list, 0, seconds(60)).kind, TrackEndKind::Ended) << "another file does not run on";
    EXPECT_EQ(track_end(list, 1, seconds(120)).kind, TrackEndKind::Ended);
}

}  // namespace
}  // namespace nuvra::app::render_loop::entry_end
