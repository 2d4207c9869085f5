// The open worker on real files: a sound file that lists its own tracks becomes a list of them
// (never again once it plays one of them), other sound files and MP3 chapters open as media, and
// a list file that names nothing playable fails with the list reader's text.
#include <gtest/gtest.h>

#include <fstream>

#include "app/controllers/open_worker.h"
#include "app/render_loop/load_file/failure_notice.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::controllers {
namespace {

using render_loop::load_file::OpenContext;

// Six seconds of tone with chapters at the given "HH:MM:SS.mmm" starts, as Vorbis comments.
std::filesystem::path sound_with_chapters(const std::filesystem::path& folder, const std::string& name,
                                          const std::vector<std::string>& starts) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=d=6"};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::string tag = "CHAPTER" + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1);
        args.insert(args.end(), {"-metadata", tag + "=" + starts[i]});
    }
    const auto path = folder / name;
    args.push_back(path.string());
    EXPECT_TRUE(test::run_ffmpeg(args));
    return path;
}

TEST(OpenWorker, AFlacFilesChaptersBecomeItsTracks) {
    test::TempDir dir;
    const auto path = sound_with_chapters(dir.path(), "song.flac", {"00:00:00.000", "00:00:02.000", "00:00:04.500"});
    const OpenHandOver listed = run_open_worker(path.string(), 3, OpenContext{});
    EXPECT_EQ(listed.generation, 3u);
    ASSERT_TRUE(listed.list.has_value());
    ASSERT_EQ(listed.list->entries.size(), 3u);
    const auto& entries = listed.list->entries;
    EXPECT_EQ(entries[0].title, "song - 01");
    EXPECT_EQ(entries[2].title, "song - 03");
    for (const auto& entry : entries) EXPECT_EQ(entry.locator, path.string());
    ASSERT_TRUE(entries[0].clip && entries[1].clip && entries[2].clip);
    EXPECT_EQ(entries[0].clip->stop, (playlist::ClipTime{.secs = 2}));
    EXPECT_EQ(entries[1].clip->start, (playlist::ClipTime{.secs = 2}));
    EXPECT_EQ(entries[1].clip->stop, (playlist::ClipTime{.secs = 4, .nanos = 500'000'000}));
    EXPECT_FALSE(entries[2].clip->stop.has_value());

    // One of its tracks opening is never expanded again: it plays.
    const OpenHandOver track = run_open_worker(path.string(), 4, OpenContext{}, {.clip = true});
    EXPECT_FALSE(track.list.has_value());
    EXPECT_TRUE(track.result.has_value()) << track.result.error().message();
}

TEST(OpenWorker, OneChapterOrAnMp3sChaptersOpenAsOneFile) {
    test::TempDir dir;
    for (const auto& path : {sound_with_chapters(dir.path(), "one.flac", {"00:00:00.000"}),
                             sound_with_chapters(dir.path(), "three.mp3", {"00:00:00.000", "00:00:02.000", "00:00:04.000"})}) {
        const OpenHandOver opened = run_open_worker(path.string(), 1, OpenContext{});
        EXPECT_FALSE(opened.list.has_value()) << path;
        EXPECT_TRUE(opened.result.has_value()) << path;
    }
}

TEST(OpenWorker, AListOfMissingFilesFailsAsNamingNothingPlayable) {
    test::TempDir dir;
    const auto list = dir.path() / "gone.m3u";
    std::ofstream(list) << "#EXTM3U\nmissing-one.mkv\nmissing-two.mkv\n";
    const OpenHandOver opened = run_open_worker(list.string(), 9, OpenContext{});
    EXPECT_FALSE(opened.list.has_value());
    ASSERT_FALSE(opened.result.has_value());
    const auto notice = render_loop::load_file::failure_notice(opened.result.error(), list.string());
    EXPECT_EQ(notice.key, "error.playlistError");
    EXPECT_EQ(notice.message, "the playlist names nothing that can be played");
}

}  // namespace
}  // namespace nuvra::app::controllers
