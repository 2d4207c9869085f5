// Side files beside a video, made as files at test time (also inside a zip), and the language table.
#include <gtest/gtest.h>

#include "input/language/language.h"
#include "input/sidecar_scan/sidecar_scan.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::sidecar_scan {
namespace {

namespace fs = std::filesystem;

std::optional<SubtitleTags> tags_of(const std::vector<SubtitleSidecar>& found, const std::string& name) {
    for (const auto& s : found) {
        if (s.path.filename() == name) return s.tags;
    }
    return std::nullopt;
}

TEST(SidecarScan, SubtitleNamesAndTheirTags) {
    test::TempDir dir;
    const std::vector<std::string> names = {
        "Movie.mkv",         "Movie.srt",       "movie.EN.forced.srt", "Movie - German.srt", "Movie_de_SDH.ass",
        "Movie.hi.srt",      "Movie.en.hi.srt", "Movie.hi.hi.srt",     "Movie2.srt",         "Movie.de.en.srt",
        "Movie.SRT",         ".srt",            "Movie.default.foreign.vtt", "Other.srt",    "Movie.txt"};
    for (const auto& name : names) test::write_file(dir.path() / name, "x");
    fs::create_directory(dir.path() / "Movie.folder.srt");
    std::vector<SubtitleSidecar> found;
    scan_subtitle_sidecars(dir.path(), "Movie", found);

    const struct {
        const char* name;
        std::optional<SubtitleTags> tags;  // nothing: skipped
    } cases[] = {
        {"Movie.srt", SubtitleTags{}},
        {"movie.EN.forced.srt", SubtitleTags{.language = "en", .is_forced = true}},
        {"Movie - German.srt", std::nullopt},
        {"Movie_de_SDH.ass", SubtitleTags{.language = "de", .is_hearing_impaired = true}},
        {"Movie.hi.srt", SubtitleTags{.language = "hi"}},
        {"Movie.en.hi.srt", SubtitleTags{.language = "en", .is_hearing_impaired = true}},
        {"Movie.hi.hi.srt", SubtitleTags{.language = "hi", .is_hearing_impaired = true}},
        {"Movie2.srt", std::nullopt},
        {"Movie.de.en.srt", SubtitleTags{.language = "de"}},
        {"Movie.SRT", SubtitleTags{}},
        {".srt", std::nullopt},
        {"Movie.default.foreign.vtt", SubtitleTags{.is_forced = true, .is_default = true}},
        {"Other.srt", std::nullopt},
        {"Movie.folder.srt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tags_of(found, c.name), c.tags) << c.name;
    for (const auto& s : found) {
        if (s.path.filename() == "Movie.SRT") {
            EXPECT_EQ(s.extension, "srt");
        }
    }
}

TEST(SidecarScan, AudioNamesInsideAnArchiveAndMissingFolders) {
    test::TempDir dir;
    for (const char* name : {"Movie.eng.dts", "Movie.commentary.mp3", "Movie.mp3", "Movie.mkv"}) {
        test::write_file(dir.path() / "src" / name, "x");
    }
    ASSERT_TRUE(test::run_tool({"zip", "-X", "-r", "../pack.zip", "."}, dir.path() / "src"));
    for (const fs::path& folder : {dir.path() / "src", dir.path() / "pack.zip"}) {
        std::vector<AudioSidecar> found;
        scan_audio_sidecars(folder, "Movie", found);
        std::ranges::sort(found, {}, [](const AudioSidecar& a) { return a.path; });
        ASSERT_EQ(found.size(), 2u) << folder;
        EXPECT_EQ(found[0].path, folder / "Movie.eng.dts");
        EXPECT_EQ(found[0].language, "en");
        EXPECT_EQ(found[1].path, folder / "Movie.mp3");
        EXPECT_EQ(found[1].language, std::nullopt);
    }
    test::LogCapture log;
    std::vector<AudioSidecar> none;
    scan_audio_sidecars(dir.path() / "missing", "Movie", none);
    scan_audio_sidecars(dir.path() / "src" / "Movie.mp3", "Movie", none);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(log.has("sidecar scan"));
}

TEST(SidecarScan, LanguagesAndPlaceRows) {
    EXPECT_EQ(lookup_language("ENG")->code, "en");
    EXPECT_EQ(lookup_language("ger")->native_name, "Deutsch");
    EXPECT_EQ(lookup_language("tam")->code, "ta");
    EXPECT_FALSE(lookup_language("german"));
    EXPECT_EQ(parse_name_tags("-a..b_ c-"), (std::vector<std::string_view>{"a", "b", "c"}));

    struct Row {
        char drive;
        PlaceKind kind;
    };
    std::vector<Row> rows = {{'C', PlaceKind::Fixed}, {'F', PlaceKind::Network}, {'G', PlaceKind::Removable},
                             {'M', PlaceKind::Optical}, {'Z', PlaceKind::Network}};
    order_place_rows(rows);
    std::string order;
    for (const Row& r : rows) order += r.drive;
    EXPECT_EQ(order, "CGMFZ");
}

}  // namespace
}  // namespace nuvra::input::sidecar_scan
