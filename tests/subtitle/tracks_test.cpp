// Subtitle tracks of a media file: its own streams and the files beside it found and listed with
// language and flags; the manager's worker reads the chosen one and hands out the cues due at the
// position; the automatic choice scores tracks by language and flags.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <map>

#include "subtitle/decoder/decoder.h"
#include "subtitle/discovery/discovery.h"
#include "subtitle/manager/manager.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle {
namespace {

namespace fs = std::filesystem;
using discovery::SubtitleTrackInfo;
using discovery::SubtitleTrackKey;
using Kind = SubtitleTrackKey::Kind;
using namespace std::chrono_literals;

constexpr MediaTime seconds(double s) { return MediaTime{static_cast<std::int64_t>(s * 10'000'000)}; }

void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// movie.mkv with a Japanese forced SubRip stream and an ASS stream, movie.en.forced.srt beside it,
// Subs/movie.de.ass below it and files that do not belong to it.
struct MovieFolder {
    test::TempDir dir;
    fs::path movie = dir.path() / "movie.mkv";
    MovieFolder() {
        write(dir.path() / "inner.srt", "1\n00:00:00,500 --> 00:00:01,500\nInside\n");
        write(dir.path() / "movie.en.forced.srt", "1\n00:00:01,000 --> 00:00:03,000\nEnglish line\n\n"
                                                 "2\n00:00:04,000 --> 00:00:05,000\nLater line\n");
        fs::create_directory(dir.path() / "Subs");
        EXPECT_TRUE(test::run_ffmpeg({"-i", (dir.path() / "inner.srt").string(), (dir.path() / "Subs" / "movie.de.ass").string()}));
        write(dir.path() / "movie.xyz.srt", "1\n00:00:01,000 --> 00:00:02,000\nUnknown tag\n");
        write(dir.path() / "other.srt", "1\n00:00:01,000 --> 00:00:02,000\nOther film\n");
        EXPECT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "color=black:s=64x64:r=5", "-i", (dir.path() / "inner.srt").string(),
                                      "-i", (dir.path() / "inner.srt").string(), "-map", "0", "-map", "1", "-map", "2",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-c:s:0", "srt", "-c:s:1", "ass",
                                      "-metadata:s:s:0", "language=jpn", "-disposition:s:0", "forced", "-t", "6",
                                      "-attach", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "-metadata:s:t",
                                      "mimetype=application/x-truetype-font", movie.string()}));
        fs::remove(dir.path() / "inner.srt");
    }
};

TEST(SubtitleTracks, TheMediaStreamsAndTheFilesBesideItAreListedWithLanguageAndFlags) {
    MovieFolder folder;
    const discovery::TrackListing listing = discovery::list_subtitle_tracks(folder.movie, true);
    const std::vector<SubtitleTrackInfo>& rows = listing.rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].key, (SubtitleTrackKey{.kind = Kind::Embedded, .stream_index = 1}));
    EXPECT_EQ(rows[0].codec, "subrip");
    EXPECT_EQ(rows[0].language, "jpn");
    EXPECT_TRUE(rows[0].forced);
    EXPECT_EQ(rows[1].key, (SubtitleTrackKey{.kind = Kind::Embedded, .stream_index = 2}));
    EXPECT_EQ(rows[1].codec, "ass");
    EXPECT_FALSE(rows[1].forced);

    EXPECT_EQ(rows[2].key, (SubtitleTrackKey{.kind = Kind::External, .source_id = 0, .stream_index = 0}));
    EXPECT_EQ(rows[2].language, "en");
    EXPECT_TRUE(rows[2].forced);
    EXPECT_EQ(rows[2].path, folder.dir.path() / "movie.en.forced.srt");
    EXPECT_EQ(rows[3].key, (SubtitleTrackKey{.kind = Kind::External, .source_id = 1, .stream_index = 0}));
    EXPECT_EQ(rows[3].codec, "ass");
    EXPECT_EQ(rows[3].language, "de");
    EXPECT_FALSE(rows[3].forced);
    ASSERT_EQ(listing.sources.size(), 2u);
    EXPECT_EQ(listing.sources[1].path, folder.dir.path() / "Subs" / "movie.de.ass");
    EXPECT_EQ(listing.video_size, std::pair(64u, 64u));
    for (const SubtitleTrackInfo& row : rows) EXPECT_FALSE(row.picture);
}

std::string first_text(decoder::SeekableCueSource& reader) {
    for (int i = 0; i < 10; ++i) {
        feed::SubtitleEvent event = reader.read_next_cue();
        if (auto* cue = std::get_if<feed::CueEvent>(&event); cue && cue->cue.is_text()) {
            std::string text;
            for (const StyledRun& run : cue->cue.text().runs) text += run.text;
            return text;
        }
        if (!std::holds_alternative<feed::ClearEvent>(event)) break;
    }
    return {};
}

TEST(SubtitleTracks, TtmlLyricsAndLegacyEncodedFilesAndALyricsTagBecomeTracks) {
    test::TempDir dir;
    const fs::path clip = dir.path() / "clip.mkv";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "color=black:s=64x48:r=5", "-t", "2", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-metadata", "lyrics-eng=[00:01.00]Tag line", clip.string()}));
    write(dir.path() / "source.srt", "1\n00:00:01,000 --> 00:00:02,000\nTimed text\n");
    ASSERT_TRUE(test::run_ffmpeg({"-i", (dir.path() / "source.srt").string(), (dir.path() / "clip.fr.ttml").string()}));
    fs::remove(dir.path() / "source.srt");
    write(dir.path() / "clip.lrc", "[00:02.50]Sung line\n");
    write(dir.path() / "clip.es.srt", "1\n00:00:01,000 --> 00:00:02,000\nEst\xE1 aqu\xED, se\xF1or, ma\xF1" "ana\n");

    EXPECT_EQ(discovery::guess_subtitle_charset(dir.path() / "clip.es.srt").has_value(), true);
    EXPECT_FALSE(discovery::guess_subtitle_charset(dir.path() / "clip.lrc"));
    const discovery::TrackListing listing = discovery::list_subtitle_tracks(clip, true);
    std::map<std::string, SubtitleTrackInfo> by_codec;
    for (const SubtitleTrackInfo& row : listing.rows) by_codec[row.codec + (row.path ? "" : "-tag")] = row;
    ASSERT_EQ(by_codec.size(), 4u) << listing.rows.size();
    EXPECT_TRUE(by_codec["lrc-tag"].lyrics);
    EXPECT_EQ(by_codec["lrc-tag"].language, "en");
    EXPECT_EQ(by_codec["lrc-tag"].key.source_id, 0u);  // the media's own lyrics come before side files
    EXPECT_TRUE(by_codec["lrc"].lyrics);
    EXPECT_EQ(by_codec["ttml"].language, "fr");
    EXPECT_EQ(by_codec["subrip"].language, "es");

    const auto read = [&](const SubtitleTrackInfo& row) {
        const discovery::ExternalSource& source = listing.sources.at(row.key.source_id);
        auto reader = source.cue_lists.empty()
                          ? decoder::open_seekable_stream(source.path, row.key.stream_index, source.charset)
                          : Result<std::unique_ptr<decoder::SeekableCueSource>>(
                                decoder::open_cue_list(source.cue_lists.at(row.key.stream_index)));
        return reader ? first_text(**reader) : reader.error().text();
    };
    EXPECT_EQ(read(by_codec["lrc-tag"]), "Tag line");
    EXPECT_EQ(read(by_codec["lrc"]), "Sung line");
    EXPECT_EQ(read(by_codec["ttml"]), "Timed text");
    EXPECT_EQ(read(by_codec["subrip"]), "Está aquí, señor, mañana");
}

TEST(SubtitleTracks, LyricsInsideAnArchiveAreRead) {
    test::TempDir dir;
    write(dir.path() / "song.lrc", "[00:01.00]Packed line\n");
    ASSERT_TRUE(test::run_tool({"zip", "-q", "album.zip", "song.lrc"}, dir.path()));
    discovery::TrackListing listing;
    ASSERT_TRUE(discovery::read_text_subtitle_file(listing, dir.path() / "album.zip" / "song.lrc", {}, std::nullopt));
    ASSERT_EQ(listing.rows.size(), 1u);
    EXPECT_TRUE(listing.rows[0].lyrics);
    auto reader = decoder::open_cue_list(listing.sources.back().cue_lists.at(0));
    ASSERT_TRUE(reader);
    EXPECT_EQ(first_text(*reader), "Packed line");
    const auto missing = discovery::read_text_subtitle_file(listing, dir.path() / "album.zip" / "gone.lrc", {}, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("lyrics file could not be read: ")) << missing.error().text();
}

TEST(SubtitleTracks, AVobSubDataFileIsReadThroughItsIndex) {
    test::TempDir dir;
    for (const char* name : {"a.idx", "a.sub", "a.en.srt"}) write(dir.path() / name, "");
    std::vector<fs::path> found;
    for (const auto& side : discovery::discover_side_files(dir.path() / "a.mkv")) found.push_back(side.path.filename());
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<fs::path>{"a.en.srt", "a.idx"}));
}

TEST(SubtitleTracks, PlaneTagsAndFileKinds) {
    EXPECT_EQ(discovery::plane_of_tag("+5"), 5);
    EXPECT_EQ(discovery::plane_of_tag("255"), 255);
    for (const char* refused : {"32", "256", "-1", "+", ""}) EXPECT_FALSE(discovery::plane_of_tag(refused)) << refused;
    EXPECT_EQ(discovery::subtitle_file_kind("sup"), discovery::SubtitleFileKind::Sup);
    EXPECT_FALSE(discovery::subtitle_file_kind("SRT"));
}

TEST(SubtitleManager, TheWorkerHandsOutTheCuesDueAtThePosition) {
    MovieFolder folder;
    auto manager = manager::SubtitleManager::start(folder.movie, true);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!manager->tracks_ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(manager->tracks_ready());
    ASSERT_EQ(manager->tracks_snapshot().size(), 4u);
    // The media's attached font is handed to the renderer.
    const manager::FontAttachments fonts = manager->fonts();
    ASSERT_TRUE(fonts);
    ASSERT_EQ(fonts->size(), 1u);
    EXPECT_EQ(fonts->front().first, "DejaVuSerif.ttf");
    EXPECT_GT(fonts->front().second->size(), 100'000u);

    const SubtitleTrackKey english{.kind = Kind::External, .source_id = 0, .stream_index = 0};
    manager->set_position(seconds(2));
    manager->select(english);
    const auto due_text = [&](MediaTime t) -> std::string {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (manager->selection() == english && manager->refresh_current_cues(t) && !manager->current_cues().empty())
                return manager->current_cues().front().text().runs.at(0).text;
            std::this_thread::sleep_for(10ms);
        }
        return {};
    };
    EXPECT_EQ(due_text(seconds(2)), "English line");
    EXPECT_EQ(due_text(seconds(1)), "English line");  // a cue starting at the position is due
    EXPECT_EQ(due_text(seconds(4.5)), "Later line");
    ASSERT_TRUE(manager->refresh_current_cues(seconds(3)));
    EXPECT_TRUE(manager->current_cues().empty());  // a cue ending at the position is not

    // The whole track, read beside playback.
    manager->request_whole_track();
    std::shared_ptr<const whole_track::WholeTrackSnapshot> whole;
    const auto whole_deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < whole_deadline) {
        whole = manager->whole_track();
        if (whole && whole->state == whole_track::ReadState::Complete) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(whole && whole->state == whole_track::ReadState::Complete);
    EXPECT_EQ(whole->key, english);
    ASSERT_EQ(whole->lines->size(), 2u);
    EXPECT_EQ(whole->lines->at(1).start, seconds(4));
    EXPECT_EQ(whole->progress, 1.0f);

    // A file the user picks becomes a source of its own and is selected.
    write(folder.dir.path() / "fr.srt", "1\n00:00:00,000 --> 00:00:09,000\nLigne choisie\n");
    write(folder.dir.path() / "broken.srt", "no subtitles here");
    manager->open_file(folder.dir.path() / "broken.srt");
    manager->open_file(folder.dir.path() / "fr.srt");  // the stem names the language
    const SubtitleTrackKey picked{.kind = Kind::External, .source_id = 2, .stream_index = 0};
    const auto open_deadline = std::chrono::steady_clock::now() + 10s;
    while (manager->selection() != picked && std::chrono::steady_clock::now() < open_deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(manager->selection(), picked);
    EXPECT_TRUE(manager->take_load_failed());
    EXPECT_FALSE(manager->take_load_failed());
    const auto rows = manager->tracks_snapshot();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back().language, "fr");

    manager->select(std::nullopt);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (manager->selection() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(manager->selection());
}

SubtitleTrackInfo row(Kind kind, std::uint64_t index, std::string language, bool is_default = false, bool hearing_impaired = false,
                      bool lyrics = false) {
    SubtitleTrackInfo info;
    info.key = {.kind = kind, .source_id = 0, .stream_index = index};
    info.language = std::move(language);
    info.is_default = is_default;
    info.hearing_impaired = hearing_impaired;
    info.lyrics = lyrics;
    return info;
}

TEST(SubtitleChoice, TracksAreScoredByLanguageAndFlags) {
    const SubtitleTrackKey e1{.kind = Kind::Embedded, .stream_index = 1}, e2{.kind = Kind::Embedded, .stream_index = 2};
    const SubtitleTrackKey x0{.kind = Kind::External, .stream_index = 0}, x1{.kind = Kind::External, .stream_index = 1};
    struct Case {
        const char* name;
        std::vector<SubtitleTrackInfo> rows;
        const char* preferred;
        bool enabled;
        std::optional<SubtitleTrackKey> chosen;
    } cases[] = {
        {"embedded German (1,500) beats a German file (1,000)", {row(Kind::External, 0, "de"), row(Kind::Embedded, 1, "ger")}, "de", true, e1},
        {"default German (1,700) beats plain German (1,500)", {row(Kind::Embedded, 1, "de"), row(Kind::Embedded, 2, "de", true)}, "de", true, e2},
        {"hearing-impaired German (1,200) loses to a German file with default (1,200 vs 1,200: the earlier row)",
         {row(Kind::Embedded, 1, "de", false, true), row(Kind::External, 0, "de", true)}, "de", true, e1},
        {"two equal tracks: the first", {row(Kind::Embedded, 1, "de-DE"), row(Kind::Embedded, 2, "de")}, "de", true, e1},
        {"auto: only a file without language or lyrics", {row(Kind::Embedded, 1, "en"), row(Kind::External, 0, "")}, "auto", true, x0},
        {"a file in another language is no candidate", {row(Kind::External, 0, "fr")}, "de", true, std::nullopt},
        {"off by default: only lyrics", {row(Kind::Embedded, 1, "de"), row(Kind::External, 1, "", false, false, true)}, "de", false, x1},
        {"off by default, no lyrics: nothing", {row(Kind::Embedded, 1, "de")}, "de", false, std::nullopt},
        {"a hearing-impaired file without language (-200) is dropped", {row(Kind::External, 0, "", false, true)}, "auto", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager::choose_subtitle_track(c.rows, c.preferred, c.enabled), c.chosen) << c.name;
}

}  // namespace
}  // namespace nuvra::subtitle
