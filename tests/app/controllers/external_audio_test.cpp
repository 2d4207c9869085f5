// Sound tracks in files beside a video: found beside it and in a folder named like it, probed,
// never the video itself, a damaged one left out.
#include <gtest/gtest.h>

#include "app/controllers/external_audio.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::controllers::test {
namespace {

namespace fs = std::filesystem;

bool make_tone(const fs::path& path) {
    return nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", path.string()});
}

TEST(ExternalAudio, SideFilesAreProbedAndTheVideoIsNeverItsOwnTrack) {
    nuvra::test::TempDir folder;
    const fs::path video = folder.path() / "movie.m4a";  // the scan's own pattern matches the video's name
    ASSERT_TRUE(make_tone(video));
    ASSERT_TRUE(make_tone(folder.path() / "movie.en.ac3"));
    fs::create_directory(folder.path() / "movie");
    ASSERT_TRUE(make_tone(folder.path() / "movie" / "movie.fr.flac"));
    nuvra::test::write_file(folder.path() / "movie.de.mp3", "not audio at all");

    ExternalAudioSlot slot;
    probe_external_audio_files(video.string(), slot);
    auto result = slot.take();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, video.string());
    std::vector<std::string> names;
    for (const auto& track : result->second) names.push_back(track.path.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"movie.en.ac3", "movie.fr.flac"}));
    EXPECT_TRUE(external_audio_matches(*result, (folder.path() / "." / "movie.m4a").string()));
    EXPECT_FALSE(external_audio_matches(*result, (folder.path() / "other.m4a").string()));
    EXPECT_FALSE(slot.take());  // taken once

    // Streams have no side files, and a video without any leaves the slot as it was.
    slot.set(ExternalAudioResult{"earlier", {}});
    probe_external_audio_files("https://example.com/movie.mkv", slot);
    probe_external_audio_files((folder.path() / "lonely.mkv").string(), slot);
    auto kept = slot.take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->first, "earlier");
}

}  // namespace
}  // namespace nuvra::app::controllers::test
