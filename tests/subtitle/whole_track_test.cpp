// The whole-track reader's lines: repeats merged, pictures as thumbnails, a read that fails or is
// cancelled, and the lines list built from a finished track.
#include <gtest/gtest.h>

#include "subtitle/whole_track/whole_track.h"

namespace nuvra::subtitle::whole_track {
namespace {

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

Cue text_cue(const char* text, std::int64_t start_ms, std::int64_t end_ms) {
    Cue cue = cue_from_plain_text(text);
    cue.start = ms(start_ms);
    cue.end = ms(end_ms);
    return cue;
}

TEST(WholeTrack, ARepeatedLineThatContinuesMergesAndPicturesBecomeThumbnails) {
    CuePicture picture{.width = 640, .height = 64, .canvas_width = 1920, .canvas_height = 1080};
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(640 * 64 * 4, 0);
    for (std::size_t i = 0; i < pixels->size() / 2; i += 4) (*pixels)[i] = 200, (*pixels)[i + 3] = 255;  // top half red
    picture.pixels = pixels;
    Cue picture_cue;
    picture_cue.body = picture;
    picture_cue.start = ms(500);
    picture_cue.end = ms(900);
    const std::vector<Cue> lines = merge_track_lines(
        {text_cue("Same", 2000, 3000), text_cue("Same", 1000, 2000), picture_cue, text_cue("Same", 4000, 5000)});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].start, ms(1000));
    EXPECT_EQ(lines[1].end, ms(3000));  // ended where the repeat began
    EXPECT_EQ(lines[2].start, ms(4000));  // a gap keeps two lines

    const CuePicture thumb = picture_thumbnail(picture);
    EXPECT_EQ(thumb.width, 320u);
    EXPECT_EQ(thumb.height, 32u);
    EXPECT_EQ((*thumb.pixels)[0], 200);       // alpha-weighted colour of the covered pixels
    EXPECT_EQ((*thumb.pixels)[3], 255);
    EXPECT_EQ((*thumb.pixels)[(31 * 320) * 4 + 3], 0);
}

TEST(WholeTrack, AFailedOpenPublishesAFailedSnapshotAndACancelledReadNone) {
    WholeTrackSlot slot;
    const discovery::SubtitleTrackKey key{.kind = discovery::SubtitleTrackKey::Kind::Embedded, .stream_index = 3};
    read_whole_track([] { return Result<std::unique_ptr<decoder::SeekableCueSource>>(fail("open external subtitle: gone")); },
                     key, std::make_shared<std::atomic<bool>>(false), slot);
    ASSERT_TRUE(slot.snapshot());
    EXPECT_EQ(slot.snapshot()->state, ReadState::Failed);
    EXPECT_TRUE(slot.snapshot()->lines->empty());

    WholeTrackSlot cancelled;
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto cues = std::make_shared<const std::vector<Cue>>(std::vector<Cue>{text_cue("A", 0, 1000)});
    read_whole_track([&] { return Result<std::unique_ptr<decoder::SeekableCueSource>>(decoder::open_cue_list(cues)); }, key,
                     cancel, cancelled);
    EXPECT_FALSE(cancelled.snapshot());

    WholeTrackSlot done;
    read_whole_track([&] { return Result<std::unique_ptr<decoder::SeekableCueSource>>(decoder::open_cue_list(cues)); }, key,
                     std::make_shared<std::atomic<bool>>(false), done);
    ASSERT_TRUE(done.snapshot());
    EXPECT_EQ(done.snapshot()->state, ReadState::Complete);
    EXPECT_EQ(done.snapshot()->lines->size(), 1u);
}

TEST(SubtitleLines, LinesOfOneStartJoinAndTheDelayShiftsThem) {
    const std::vector<Cue> cues{text_cue("B2", 12'000, 13'000), text_cue("A", 10'000, 11'000), text_cue("B", 10'000, 11'500),
                                text_cue("  ", 14'000, 15'000)};
    const std::vector<SubtitleLine> lines = build_subtitle_lines(cues, ms(500));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(*lines[0].text, "A\nB");
    EXPECT_EQ(lines[0].start, ms(10'500));
    EXPECT_EQ(lines[0].end, ms(12'000));
    EXPECT_EQ(*lines[1].text, "B2");
}

}  // namespace
}  // namespace nuvra::subtitle::whole_track
