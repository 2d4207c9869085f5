#include <gtest/gtest.h>

#include "playlist/list_file/list_file.h"

namespace nuvra::playlist::list_file {
namespace {

std::vector<ListFileEntry> read(std::string_view text) {
    auto entries = detect_list_file(text);
    EXPECT_TRUE(entries.has_value()) << text;
    if (!entries) return {};
    return std::move(*entries);
}

std::vector<std::string> paths(const std::vector<ListFileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path);
    return out;
}

ClipRange clip(std::uint64_t start, std::optional<std::uint64_t> stop, std::uint32_t start_ns = 0, std::uint32_t stop_ns = 0) {
    return ClipRange{{start, start_ns}, stop ? std::optional<ClipTime>(ClipTime{*stop, stop_ns}) : std::nullopt};
}

TEST(ListDetection, ChoosesTheReader) {
    EXPECT_EQ(paths(read("  \xEF\xBB\xBF[Playlist]\nFile1=a.mp3\n")), (std::vector<std::string>{"a.mp3"}));
    // A lower-case MPC-HC header is no header: the text is M3U and every line an entry.
    EXPECT_EQ(paths(read("mpcplaylist\n1,filename,a.mkv\n")), (std::vector<std::string>{"mpcplaylist", "1,filename,a.mkv"}));
    // A cue sheet among M3U lines.
    EXPECT_EQ(paths(read("x.mp3\nFILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")),
              (std::vector<std::string>{"a.wav"}));
    for (const char* not_track : {"TRACK 256 AUDIO", "TRACK 01", "TRACKS 01 AUDIO"}) {
        const std::string text = std::string("FILE \"a.wav\" WAVE\n") + not_track + "\n";
        EXPECT_EQ(read(text).size(), 2u) << not_track;  // read as M3U
    }
    EXPECT_FALSE(detect_list_file("#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.ts\n").has_value());
    EXPECT_FALSE(detect_list_file("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n").has_value());
    EXPECT_TRUE(read("<html><body/></html>").empty());
    EXPECT_EQ(paths(read("<?xml version=\"1.0\"?><playlist><trackList><track><location>a.ogg</location></track>"
                         "</trackList></playlist>")),
              (std::vector<std::string>{"a.ogg"}));
    EXPECT_EQ(paths(read("<ASX><ENTRY><REF HREF=\"b.wmv\"/></ENTRY></ASX>")), (std::vector<std::string>{"b.wmv"}));
    EXPECT_EQ(paths(read("<w:Smil><body><media src=\" c.mp3 \"/><media src=\"  \"/></body></w:Smil>")),
              (std::vector<std::string>{"c.mp3"}));
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read(" \n\t ").empty());
}

TEST(TextLists, M3uDirectives) {
    const auto crlf = read("#EXTM3U\r\n#EXTINF:-1 tvg-name=\"News, late\" http-referrer=\"http://r/\",\r\nhttp://s/a\r\n");
    const auto lf = read("#EXTM3U\n#EXTINF:-1 tvg-name=\"News, late\" http-referrer=\"http://r/\",\nhttp://s/a\n");
    EXPECT_EQ(crlf, lf);
    ASSERT_EQ(lf.size(), 1u);
    EXPECT_EQ(lf[0].title, "News, late");
    EXPECT_EQ(lf[0].referrer, "http://r/");
    EXPECT_FALSE(read("#EXTINF:-1\na.mp3\n")[0].title.has_value());

    struct Case {
        const char* options;
        std::optional<ClipRange> expected;
    };
    const Case cases[] = {
        {"#EXTVLCOPT:stop-time=30\n#EXTVLCOPT:start-time=10\n", clip(10, 30)},
        {"#EXTVLCOPT:start-time=10\n#EXTVLCOPT:stop-time=30\n", clip(10, 30)},
        {"#EXTVLCOPT:stop-time=30\n#EXTVLCOPT:start-time=40\n", clip(40, std::nullopt)},
        {"#EXTVLCOPT:start-time=1:30\n", std::nullopt},
        {"#EXTVLCOPT:start-time=-5\n", std::nullopt},
        {"#EXTVLCOPT:start-time=1.1234567891\n", clip(1, std::nullopt, 123456789)},
    };
    for (const Case& c : cases) EXPECT_EQ(read(std::string(c.options) + "a.mkv\n")[0].clip, c.expected) << c.options;
    // Directives after the last path go with the dropped pending entry.
    EXPECT_EQ(read("a.mkv\n#EXTINF:1,Late\n").size(), 1u);
}

TEST(TextLists, NumberedFormats) {
    const auto pls = read("[playlist]\nFile2=b.mp3\nfile1=a.mp3\nTitle3=no file\nFILE1=a2.mp3\nfile=x\nfile1x=y\nTitle2=B\n");
    EXPECT_EQ(paths(pls), (std::vector<std::string>{"a2.mp3", "b.mp3"}));
    EXPECT_EQ(pls[1].title, "B");
    const auto mpc = read("MPCPLAYLIST\n1,type,0\n1,filename,C:\\a, b.mkv\n2,FileName,x.mkv\n1,label,First\n");
    ASSERT_EQ(mpc.size(), 1u);
    EXPECT_EQ(mpc[0].path, "C:\\a, b.mkv");
    EXPECT_EQ(mpc[0].title, "First");
    EXPECT_EQ(paths(read("DAUMPLAYLIST\n2*file*b.mp4\n1*file*a.mp4\n1*duration2*100\n")),
              (std::vector<std::string>{"a.mp4", "b.mp4"}));
}

TEST(XmlLists, AsxAndSmil) {
    const auto asx = read(
        "<asx version=\"3.0\"><title>List</title>"
        "<entry><title> One </title><ref href=\"a.wmv\"/><ref href=\"b.wmv\"/><ref href=\"c.wmv\"/>"
        "<duration value=\"30\"/></entry>"
        "<entry><ref href=\"  \"/><title>Lost</title></entry>"
        "<entry><ref href=\"d&amp;e.wmv\"/><starttime value=\"1:00\"/><duration value=\"0:30\"/></entry>"
        "<entry><ref href=\"f.wmv\"/><starttime value=\"1:02:03.5\"/></entry>"
        "<entryref href=\"more.asx\"/></asx>");
    ASSERT_EQ(asx.size(), 4u);
    EXPECT_EQ(asx[0].alternates, (std::vector<std::string>{"b.wmv", "c.wmv"}));
    EXPECT_EQ(asx[0].title, "One");
    EXPECT_EQ(asx[0].clip, clip(0, 30));
    EXPECT_EQ(asx[1].path, "d&e.wmv");
    EXPECT_EQ(asx[1].clip, clip(60, 90));
    EXPECT_EQ(asx[2].clip, clip(3723, std::nullopt, 500'000'000));
    EXPECT_EQ(asx[3].path, "more.asx");
    // Breaking off half way keeps what was complete.
    EXPECT_EQ(paths(read("<asx><entry><ref href=\"a\"/></entry><entry><ref href=\"b\"/> <")),
              (std::vector<std::string>{"a"}));
    const auto wpl = read("<smil><body><seq><media src=\"a.mp3\" trackTitle=\"T\" trackArtist=\"A\"/>"
                          "<media src=\"b.mp3\" trackArtist=\"A\"/></seq></body></smil>");
    EXPECT_EQ(wpl[0].title, "A - T");
    EXPECT_FALSE(wpl[1].title.has_value());
}

TEST(XmlLists, Xspf) {
    const auto list = read(
        "<playlist xmlns:vlc=\"x\" xml:base=\"http://h/music/list.xspf?q=1\"><title>Mine</title><trackList>"
        "<track><location>song.mp3</location><location>../a/./b.mp3</location><title>S</title>"
        "<extension application=\"http://www.videolan.org/vlc/playlist/0\"><vlc:option>start-time=5</vlc:option>"
        "<vlc:option>stop-time=7.5</vlc:option></extension></track>"
        "<track><location>c.mp3</location><vlc:option>start-time=5</vlc:option></track>"
        "</trackList><track><location>outside.mp3</location></track></playlist>");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "http://h/music/song.mp3");
    EXPECT_EQ(list[0].alternates, (std::vector<std::string>{"http://h/a/b.mp3"}));
    EXPECT_EQ(list[0].title, "S");
    EXPECT_EQ(list[0].clip, clip(5, 7, 0, 500'000'000));
    EXPECT_FALSE(list[1].clip.has_value());

    auto one = [](std::string_view bases, std::string_view location) {
        const std::string text = "<playlist" + std::string(bases) + "><trackList><track><location>" +
                                 std::string(location) + "</location></track></trackList></playlist>";
        return read_xspf(text).at(0).path;
    };
    EXPECT_EQ(one(" xml:base=\"C:/Music/Rock/\"", "x%20y.flac"), "C:/Music/Rock/x y.flac");
    EXPECT_EQ(one(" xml:base=\"sub/\"", "../../a.mp3"), "../a.mp3");
    EXPECT_EQ(one(" xml:base=\"base/\"><trackList xml:base=\"sub/\"", "a.mp3"), "base/sub/a.mp3");
    EXPECT_EQ(one(" xml:base=\"/m/\"", "/abs.mp3"), "/abs.mp3");
    EXPECT_EQ(one("", "file:///C:/a%20b.mp3"), "file:///C:/a%20b.mp3");
    EXPECT_EQ(one("", "100%.mp3"), "100%.mp3");
    // A track whose end tag is missing is lost when its trackList closes.
    EXPECT_TRUE(read_xspf("<playlist><trackList><track><location>a</location></trackList></playlist>").empty());
}

TEST(CueSheets, TracksAndClips) {
    const auto entries = read(
        "REM GENRE x\nPERFORMER \"Band\"\nTITLE \"Album\"\nFILE My Song.flac WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 00 00:00:00\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Guest\"\n    INDEX 01 03:00:00\n"
        "  TRACK 03 AUDIO\n    INDEX 01 07:30:37\n  TRACK 04 AUDIO\n    INDEX 01 09:60:00\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "My Song.flac");
    EXPECT_EQ(entries[0].clip, clip(0, 180));
    EXPECT_EQ(entries[0].title, "Band - One");
    EXPECT_EQ(entries[1].title, "Guest - Two");
    EXPECT_EQ(entries[1].clip, clip(180, 450, 0, 493'333'333));
    EXPECT_EQ(entries[2].clip, clip(450, std::nullopt, 493'333'333));
    EXPECT_EQ(entries[0].alternates.size(), 12u);
    EXPECT_EQ(entries[0].alternates[0], "My Song.ape");

    // A data track and a BINARY file give no entries; a whole first file plays without a clip.
    const auto mixed = read_cue(parse_cue_sheet("FILE \"d.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                                "TRACK 02 AUDIO\nINDEX 01 00:10:00\nFILE \"b.WAV\" WAVE\n"
                                                "TRACK 03 AUDIO\nINDEX 01 00:00:00\nFILE \"c.wav\" WAVE\n"
                                                "TRACK 04 AUDIO\nINDEX 01 00:00:00\n"),
                                false);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].path, "b.WAV");
    EXPECT_FALSE(mixed[0].clip.has_value());
    EXPECT_EQ(std::count(mixed[0].alternates.begin(), mixed[0].alternates.end(), "b.wav"), 0);
    EXPECT_TRUE(read_cue(parse_cue_sheet("FILE \"dir.d/name\" WAVE\nTRACK 1 AUDIO\nINDEX 01 0:0:0\n"), false)[0]
                    .alternates.empty());
    EXPECT_EQ(parse_cue_time("1:2:3"), std::optional<std::uint64_t>((60 + 2) * 75 + 3));
    EXPECT_FALSE(parse_cue_time("1:2:75").has_value());
    EXPECT_FALSE(parse_cue_time("1:2").has_value());
}

TEST(ListHelpers, SchemesAndEscapes) {
    EXPECT_TRUE(has_url_scheme("rtsp+tls://host/x"));
    EXPECT_FALSE(has_url_scheme("C:/music"));
    EXPECT_FALSE(has_url_scheme("C://x"));
    EXPECT_FALSE(has_url_scheme("1http://x"));
    EXPECT_FALSE(has_url_scheme("://x"));
    EXPECT_EQ(percent_decode("a%20b%2fc+d"), "a b/c+d");
    EXPECT_FALSE(percent_decode("a%2").has_value());
    EXPECT_FALSE(percent_decode("a%zz").has_value());
    EXPECT_EQ(keyword_rest("file\t  x", "FILE"), "x");
    EXPECT_FALSE(keyword_rest("FILE", "FILE").has_value());
    EXPECT_FALSE(keyword_rest("FILE:x", "FILE").has_value());
}

TEST(ListCap, KeepsTheFirstMillion) {
    std::string text;
    text.reserve(9'000'000);
    for (int i = 0; i < 1'000'005; ++i) text += "f" + std::to_string(i) + "\n";
    const auto entries = read(text);
    ASSERT_EQ(entries.size(), kMaxListEntries);
    EXPECT_EQ(entries.back().path, "f999999");
}

}  // namespace
}  // namespace nuvra::playlist::list_file
