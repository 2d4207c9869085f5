// The Matroska chapters reader on files written by mkvmerge and on small hand-made EBML trees
// for the damaged cases, and the choice of the edition that plays.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "input/fuzz/memory_reader.h"
#include "media_title/matroska_edition/matroska_edition.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::media_title::matroska_edition {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- A tiny EBML writer -------------------------------------------------------------------

Bytes id_bytes(std::uint32_t id) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || !out.empty()) out.push_back(static_cast<std::uint8_t>(id >> shift));
    return out;
}

Bytes element(std::uint32_t id, const Bytes& payload) {
    Bytes out = id_bytes(id);
    const std::uint64_t size = payload.size();
    for (int i = 7; i >= 0; --i) out.push_back(i == 7 ? 0x01 : static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes uint_element(std::uint32_t id, std::uint64_t value) {
    Bytes payload;
    for (int shift = 56; shift >= 0; shift -= 8) payload.push_back(static_cast<std::uint8_t>(value >> shift));
    return element(id, payload);
}

Bytes string_element(std::uint32_t id, std::string_view text) { return element(id, Bytes(text.begin(), text.end())); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes file_with(const Bytes& segment_children) {
    return join({element(0x1A45DFA3, string_element(0x4282, "matroska")), element(0x18538067, segment_children)});
}

Bytes chapters_with(const Bytes& edition_children) { return element(0x1043A770, element(0x45B9, edition_children)); }

Bytes atom(std::int64_t start_ms, std::int64_t end_ms, const Bytes& more = {}) {
    return element(0xB6, join({uint_element(0x91, static_cast<std::uint64_t>(start_ms) * 1'000'000),
                               uint_element(0x92, static_cast<std::uint64_t>(end_ms) * 1'000'000), more}));
}

auto read(const Bytes& bytes) {
    input::fuzz::MemoryReader reader(bytes);
    return read_matroska_chapters(reader);
}

TEST(MatroskaChapters, DamagedAndBoundedInput) {
    EXPECT_EQ(read({}).error().kind, ChaptersErrorKind::NotMatroska);
    EXPECT_EQ(read(Bytes(100, 0x42)).error().kind, ChaptersErrorKind::NotMatroska);
    EXPECT_FALSE(*read(file_with(element(0x1549A966, {}))));  // no Chapters element

    Bytes nested = atom(0, 1000);
    for (int depth = 1; depth < 16; ++depth) nested = atom(0, 1000, nested);
    EXPECT_TRUE(read(file_with(chapters_with(nested))).has_value());
    EXPECT_EQ(read(file_with(chapters_with(atom(0, 1000, nested)))).error().kind, ChaptersErrorKind::TooDeep);
    EXPECT_EQ(read(file_with(chapters_with(element(0xB6, uint_element(0x6E67, 1))))).error().kind,
              ChaptersErrorKind::Malformed);

    // A Chapters element of unknown size, and one claiming 20 MiB.
    Bytes unknown = file_with(join({id_bytes(0x1043A770), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(read(unknown).error().kind, ChaptersErrorKind::UnknownSize);
    Bytes huge = file_with(join({id_bytes(0x1043A770), Bytes{0x01, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x00}}));
    huge.resize(70'000, 0);  // the claimed payload runs past the head and past the file
    EXPECT_EQ(read(huge).error().kind, ChaptersErrorKind::TooLarge);
    EXPECT_EQ(ChaptersError{ChaptersErrorKind::TooLarge}.text(), "the Chapters element is larger than 16777216 bytes");

    // Names: BCP 47 wins over the older language; defaults "eng" for chapters, "und" for editions;
    // a blank name gives none and a padded one keeps its spaces.
    const Bytes display = element(0x80, join({string_element(0x85, " One "), string_element(0x437D, "en"),
                                              string_element(0x437C, "eng")}));
    const Bytes plain = element(0x80, string_element(0x85, "Two"));
    const Bytes blank = element(0x80, string_element(0x85, "   "));
    const Bytes edition_name = element(0x4520, string_element(0x4521, "Cut"));
    auto chapters = read(file_with(chapters_with(join({edition_name, atom(0, 1, display), atom(1, 2, plain), atom(2, 3, blank)}))));
    ASSERT_TRUE(chapters && *chapters);
    const Edition& edition = (*chapters)->editions.at(0);
    EXPECT_EQ(edition.names, (std::vector<ChapterDisplay>{{"Cut", "und"}}));
    EXPECT_EQ(edition.chapters[0].displays, (std::vector<ChapterDisplay>{{" One ", "en"}}));
    EXPECT_EQ(edition.chapters[1].displays, (std::vector<ChapterDisplay>{{"Two", "eng"}}));
    EXPECT_TRUE(edition.chapters[2].displays.empty());
}

TEST(MatroskaChapters, FoundThroughSeekHeadsAfterTheClusters) {
    // Info, a SeekHead naming a second SeekHead at the end, clusters, then that SeekHead and the
    // Chapters. Positions are relative to the Segment's payload.
    const Bytes chapters = chapters_with(atom(0, 1000));
    const Bytes info = element(0x1549A966, element(0x73A4, Bytes(16, 7)));
    const Bytes cluster = element(0x1F43B675, Bytes(80'000, 0));
    auto seek_entry = [](std::uint32_t id, std::uint64_t position) {
        return element(0x4DBB, join({element(0x53AB, id_bytes(id)), uint_element(0x53AC, position)}));
    };
    const std::size_t first_seek_size = element(0x114D9B74, seek_entry(0x114D9B74, 0)).size();
    const std::uint64_t second_at = first_seek_size + info.size() + cluster.size();
    const Bytes first = element(0x114D9B74, seek_entry(0x114D9B74, second_at));
    const Bytes second = element(0x114D9B74, seek_entry(0x1043A770, second_at + first_seek_size));
    ASSERT_EQ(second.size(), first_seek_size);
    auto found = read(file_with(join({first, info, cluster, second, chapters})));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    EXPECT_EQ((*found)->editions.size(), 1u);
    SegmentUid sevens{};
    sevens.fill(7);
    EXPECT_EQ((*found)->segment_uid, sevens);
    // A SeekHead that points at the Cluster instead: misplaced.
    const Bytes wrong = element(0x114D9B74, seek_entry(0x1043A770, first_seek_size + info.size()));
    EXPECT_EQ(read(file_with(join({wrong, info, cluster}))).error().kind, ChaptersErrorKind::Misplaced);
}

TEST(MatroskaEditions, ChoiceAndNames) {
    EXPECT_TRUE(language_matches_ui("ger", "de"));
    EXPECT_TRUE(language_matches_ui("en-US", "en"));
    EXPECT_TRUE(language_matches_ui("chi", "zh-Hant"));
    EXPECT_FALSE(language_matches_ui("", "en"));
    EXPECT_FALSE(language_matches_ui("fre", "en"));

    const Bytes names = element(0x80, join({string_element(0x85, "Kapitel"), string_element(0x437C, "ger")}));
    const Bytes english = element(0x80, join({string_element(0x85, "Chapter"), string_element(0x437C, "eng")}));
    const Bytes two_editions = join({element(0x45B9, join({uint_element(0x45BD, 1), uint_element(0x45DB, 1),
                                                           atom(0, 1000, join({english, names}))})),
                                     element(0x45B9, join({atom(0, 1000, join({english, names})), atom(1000, 2000)}))});
    test::TempDir dir;
    const fs::path file = dir.path() / "x.mkv";
    const Bytes bytes = file_with(element(0x1043A770, two_editions));
    test::write_file(file, std::string(bytes.begin(), bytes.end()));
    const DemuxerFacts facts{"matroska,webm", std::nullopt, 90'000'000};
    auto playback = play_ordered_edition(file, facts, std::nullopt);
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->chosen, 1u);  // the first is hidden
    EXPECT_EQ(playback->file_end, 900'000'000);
    EXPECT_FALSE(playback->timeline.has_value());
    EXPECT_EQ(play_ordered_edition(file, facts, TitleSelection(MatroskaEdition{5}))->chosen, 1u);
    EXPECT_EQ(play_ordered_edition(file, facts, TitleSelection(MatroskaEdition{0}))->chosen, 0u);
    EXPECT_FALSE(play_ordered_edition(file, {"mov,mp4", std::nullopt, 0}, std::nullopt));
    {
        i18n::ScopedLanguageOverride german(i18n::kGerman);
        const auto list = chapter_list_for_ui_language(*playback);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->at(0).name, "Kapitel");
    }
    i18n::ScopedLanguageOverride korean(i18n::kKorean);
    EXPECT_EQ(chapter_list_for_ui_language(*playback)->at(0).name, "Chapter");
    // A hidden chosen edition has no chapter list.
    EXPECT_FALSE(chapter_list_for_ui_language(*play_ordered_edition(file, facts, TitleSelection(MatroskaEdition{0}))));
}

TEST(MatroskaEditions, OrderedEditionWrittenByMkvmerge) {
    test::TempDir dir;
    const fs::path source = dir.path() / "in.mkv", output = dir.path() / "ordered.mkv";
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=3", "-c:v",
                                "libx264", "-g", "25", source.string()}));
    test::write_file(dir.path() / "chapters.xml", R"(<?xml version="1.0"?>
<Chapters><EditionEntry><EditionFlagOrdered>1</EditionFlagOrdered><EditionFlagDefault>1</EditionFlagDefault>
<ChapterAtom><ChapterTimeStart>00:00:02.000</ChapterTimeStart><ChapterTimeEnd>00:00:03.000</ChapterTimeEnd>
<ChapterDisplay><ChapterString>End first</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay></ChapterAtom>
<ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart><ChapterTimeEnd>00:00:01.000</ChapterTimeEnd>
<ChapterDisplay><ChapterString>Start last</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay></ChapterAtom>
</EditionEntry></Chapters>)");
    ASSERT_TRUE(test::run_tool({"mkvmerge", "-q", "-o", output.string(), "--chapters", (dir.path() / "chapters.xml").string(),
                                source.string()}));
    const auto playback = play_ordered_edition(output, {"matroska,webm", 0, 3'000'000}, std::nullopt);
    ASSERT_TRUE(playback && playback->timeline);
    using input::matroska_chapters::TimelinePart;
    EXPECT_EQ(playback->timeline->parts, (std::vector<TimelinePart>{{0, 20'000'000, 30'000'000}, {10'000'000, 0, 10'000'000}}));
    EXPECT_TRUE(playback->segment_uid.has_value());
    i18n::ScopedLanguageOverride english(i18n::kEnglish);
    const auto list = chapter_list_for_ui_language(*playback);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(1).name, "Start last");
    EXPECT_EQ(list->at(1).start, MediaTime(10'000'000));
}

}  // namespace
}  // namespace nuvra::media_title::matroska_edition
