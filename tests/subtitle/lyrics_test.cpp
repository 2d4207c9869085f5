#include "subtitle/lyrics/lyrics.h"

#include <gtest/gtest.h>

namespace nuvra::subtitle::lyrics {
namespace {

constexpr MediaTime kSecond = std::chrono::seconds(1);

struct Expected {
    std::string text;
    MediaTime start, end;
};

void expect_cues(std::string_view lrc, const std::vector<Expected>& expected) {
    const auto cues = parse_lrc(lrc);
    ASSERT_TRUE(cues.has_value()) << lrc;
    ASSERT_EQ(cues->size(), expected.size()) << lrc;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*cues)[i].text().runs.at(0).text, expected[i].text) << lrc;
        EXPECT_EQ((*cues)[i].start, expected[i].start) << lrc;
        EXPECT_EQ((*cues)[i].end, expected[i].end) << lrc;
    }
}

TEST(Lrc, TimeTags) {
    using std::chrono::milliseconds;
    EXPECT_EQ(parse_lrc_time("00:12.34"), milliseconds(12'340));
    EXPECT_EQ(parse_lrc_time("1:02:50"), milliseconds(62'500));
    EXPECT_EQ(parse_lrc_time("02:03"), milliseconds(123'000));
    EXPECT_EQ(parse_lrc_time(" +1 : 2.5 "), milliseconds(62'500));
    for (const char* bad : {"ti:Song", "-1:00", "00:-3", "00", ":5", "1:2:", "1:x:5", "99999999999:00", "1:inf"})
        EXPECT_EQ(parse_lrc_time(bad), std::nullopt) << bad;
}

TEST(Lrc, Forms) {
    expect_cues("[00:01.00][00:05.00]Hi", {{"Hi", kSecond, 5 * kSecond}, {"Hi", 5 * kSecond, 11 * kSecond}});
    expect_cues("[00:10.00]A\n[00:10.00]B", {{"B", 10 * kSecond, 16 * kSecond}});
    expect_cues("[00:01.00]\r\n[00:03.00]Next\r\n", {{"Next", 3 * kSecond, 9 * kSecond}});
    expect_cues("[offset:500]\n[00:01.00]X", {{"X", kSecond / 2, kSecond / 2 + 6 * kSecond}});
    expect_cues("[00:01.00]X\n[offset:2000]", {{"X", MediaTime::zero(), 6 * kSecond}});
    expect_cues("[00:01.00]<00:01.20>Hello   <00:01.50>world", {{"Hello world", kSecond, 7 * kSecond}});
    expect_cues("[00:01.00]a <b> c <d", {{"a <b> c <d", kSecond, 7 * kSecond}});
    expect_cues("\xEF\xBB\xBF[00:02.00]Bom", {{"Bom", 2 * kSecond, 8 * kSecond}});
    expect_cues("[ar:Someone] [00:02.00] [x:y] Tag text", {{"Tag text", 2 * kSecond, 8 * kSecond}});
    expect_cues("[00:02.00][unclosed text", {{"[unclosed text", 2 * kSecond, 8 * kSecond}});
    expect_cues("[00:01.00]", {});
}

TEST(Lrc, UntimedTextGivesNothing) {
    EXPECT_EQ(parse_lrc("[ar:Someone]"), std::nullopt);
    EXPECT_EQ(parse_lrc("just words\nmore"), std::nullopt);
    EXPECT_EQ(parse_lrc(""), std::nullopt);
}

TEST(Lrc, EmbeddedTags) {
    const MetadataTags container = {{"title", "Song"}, {"UNSYNCEDLYRICS", "plain words"}};
    const MetadataTags audio = {{"LYRICS-ENG", "[00:01.00]Hello"}, {"lyrics", "[00:02.00]Later"}};
    const auto found = find_embedded_lyrics({container, audio});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->language, "en");
    ASSERT_EQ(found->cues.size(), 1u);
    EXPECT_EQ(found->cues[0].text().runs[0].text, "Hello");
    const auto plain = find_embedded_lyrics({{{"lyrics", "[00:02.00]Later"}}});
    EXPECT_EQ(plain->language, std::nullopt);
    EXPECT_EQ(find_embedded_lyrics({{{"lyrics-xx", "[00:02.00]A"}}})->language, std::nullopt);
    EXPECT_EQ(find_embedded_lyrics({{{"Lyrics-ger", "[00:02.00]A"}}})->language, "de");
    EXPECT_EQ(find_embedded_lyrics({container}), std::nullopt);
}

}  // namespace
}  // namespace nuvra::subtitle::lyrics
