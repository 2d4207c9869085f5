// A Matroska file with an ordered edition (written by mkvmerge) plays its chapters' stretches in
// chapter order, on the edition's time line, through the FFmpeg backend.
#include <gtest/gtest.h>

#include <thread>

#include "ffmpeg_util/media_fixture.h"
#include "support/run_tool.h"
#include "video/video_source.h"

namespace nuvra::video {
namespace {

using namespace std::chrono_literals;
using test::TestMedia;

int index_of(const FrameRef& frame) {
    return test::picture_index(frame->planes[0].buffer.data(), frame->planes[0].stride_bytes);
}

std::vector<FrameRef> play_to_end(VideoSource& source) {
    std::vector<FrameRef> frames;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!source.is_drained() && std::chrono::steady_clock::now() < deadline) {
        if (FrameRef frame = source.pop_frame()) frames.push_back(std::move(frame));
        else std::this_thread::sleep_for(1ms);
    }
    return frames;
}

TEST(OrderedEdition, PlaysItsPartsInChapterOrder) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    const std::filesystem::path folder = TestMedia::get().path("");
    const std::filesystem::path ordered = folder / "ordered.mkv", chapters = folder / "ordered.xml";
    test::write_file(chapters, R"(<?xml version="1.0"?>
<Chapters><EditionEntry><EditionFlagOrdered>1</EditionFlagOrdered><EditionFlagDefault>1</EditionFlagDefault>
<ChapterAtom><ChapterTimeStart>00:00:02.000</ChapterTimeStart><ChapterTimeEnd>00:00:03.000</ChapterTimeEnd></ChapterAtom>
<ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:01.000</ChapterTimeEnd></ChapterAtom>
</EditionEntry></Chapters>)");
    ASSERT_TRUE(test::run_tool({"mkvmerge", "-q", "-o", ordered.string(), "--chapters", chapters.string(),
                                TestMedia::get().path("h264.mkv").string()}));

    auto source = open_video_source(OpenRequest{.locator = ordered.string()}, {}, nullptr);
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ((*source)->facts().duration, MediaTime(20'000'000));
    const std::vector<FrameRef> frames = play_to_end(**source);
    ASSERT_EQ(frames.size(), 50u);
    // The file's pictures start a few milliseconds after 0 (the muxer's audio priming); the
    // edition's time line keeps that offset inside each stretch.
    const MediaTime offset = frames[0]->timestamp;
    EXPECT_LT(offset, test::kFrameDuration);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(index_of(frames[i]), i < 25 ? 50 + i : i - 25) << i;
        EXPECT_EQ(frames[i]->timestamp, offset + i * test::kFrameDuration) << i;
    }

    // A seek into the second part lands on its pictures.
    auto again = open_video_source(OpenRequest{.locator = ordered.string()}, {}, nullptr);
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->wait_for_first_picture(5s));
    (*again)->seek(MediaTime(12'000'000));
    FrameRef landed;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        FrameRef frame = (*again)->pop_frame();
        if (frame && frame->timestamp >= MediaTime(12'000'000)) {
            landed = std::move(frame);
            break;
        }
        if (!frame) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->timestamp, offset + 30 * test::kFrameDuration);
    EXPECT_EQ(index_of(landed), 5);
}

}  // namespace
}  // namespace nuvra::video
