// List files on disk: encodings, nesting, item resolution, presence queries, and every written
// format read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "playlist/list_file/reading.h"
#include "playlist/list_file/writer.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::playlist::list_file {
namespace {

namespace fs = std::filesystem;
using test::write_file;

std::vector<std::string> locators(const ListReadResult& result) {
    std::vector<std::string> out;
    for (const auto& e : result.entries) out.push_back(e.locator);
    return out;
}

ListReadResult load(const fs::path& path) {
    auto read = load_list_file(path);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text());
    if (!read || !*read) return {};
    return std::move(**read);
}

std::string utf16le_with_bom(std::string_view ascii_and_latin) {
    std::string out = "\xFF\xFE";
    const std::u16string units = u"#EXTM3U\n#EXTINF:-1,Caf\u00e9\nsong.mp3\r\nother.mp3\n";
    (void)ascii_and_latin;
    for (const char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(ListFiles, EncodingsGiveTheSameEntries) {
    test::TempDir dir;
    write_file(dir.path() / "song.mp3", "x");
    write_file(dir.path() / "other.mp3", "x");
    write_file(dir.path() / "utf8.m3u", "#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9\nsong.mp3\r\nother.mp3\n");
    write_file(dir.path() / "utf16.m3u", utf16le_with_bom(""));
    write_file(dir.path() / "latin1.m3u", "#EXTM3U\n#EXTINF:-1,Caf\xE9 cr\xE8me br\xFBl\xE9\x65 \xE0 la fran\xE7\x61ise\nsong.mp3\n");
    const ListReadResult utf8 = load(dir.path() / "utf8.m3u");
    const ListReadResult utf16 = load(dir.path() / "utf16.m3u");
    EXPECT_EQ(locators(utf8), locators(utf16));
    ASSERT_EQ(utf8.entries.size(), 2u);
    EXPECT_EQ(utf8.entries[0].locator, (dir.path() / "song.mp3").string());
    EXPECT_EQ(utf16.entries[0].title, "Caf\xC3\xA9");
    EXPECT_EQ(load(dir.path() / "latin1.m3u").entries.at(0).title,
              "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 la fran\xC3\xA7" "aise");
}

TEST(ListFiles, NotListsAndErrors) {
    test::TempDir dir;
    write_file(dir.path() / "live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.ts\n");
    write_file(dir.path() / "movie.wvx",
               std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + "rest");
    write_file(dir.path() / "tiny.m3u", "a.mp3\n");
    EXPECT_FALSE(load_list_file(dir.path() / "live.m3u8")->has_value());
    EXPECT_FALSE(load_list_file(dir.path() / "movie.wvx")->has_value());
    EXPECT_TRUE(load_list_file(dir.path() / "tiny.m3u")->has_value());

    const auto missing = load_list_file(dir.path() / "none.m3u");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().text().starts_with("cannot read the playlist: "));
    // A FIFO is never opened for reading (it would block): refused as not a regular file.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.m3u").c_str(), 0600), 0);
    EXPECT_FALSE(load_list_file(dir.path() / "pipe.m3u").has_value());

    const fs::path big = dir.path() / "big.m3u";
    write_file(big, "");
    fs::resize_file(big, kMaxListFileBytes + 1);
    const auto too_large = load_list_file(big);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().text(), "the playlist is larger than 256 MB");
}

TEST(ListFiles, NestingStopsAtRepeats) {
    test::TempDir dir;
    write_file(dir.path() / "a.mp3", "x");
    write_file(dir.path() / "b.mp3", "x");
    write_file(dir.path() / "self.m3u", "a.mp3\nself.m3u\nb.mp3\n");
    test::LogCapture log;
    const ListReadResult self = load(dir.path() / "self.m3u");
    EXPECT_EQ(self.entries.size(), 2u);
    EXPECT_EQ(self.skipped, 1u);
    EXPECT_EQ(log.matching("is already being read or nests too deeply; skipped").size(), 1u);

    write_file(dir.path() / "one.m3u", "a.mp3\ntwo.m3u\n");
    write_file(dir.path() / "two.m3u", "b.mp3\none.m3u\n");
    EXPECT_EQ(locators(load(dir.path() / "one.m3u")),
              (std::vector<std::string>{(dir.path() / "a.mp3").string(), (dir.path() / "b.mp3").string()}));

    // A chain of ten lists: the ninth list's entries are read, the tenth is refused.
    for (int i = 1; i <= 10; ++i)
        write_file(dir.path() / ("chain" + std::to_string(i) + ".m3u"),
                   "a.mp3\n" + (i < 10 ? "chain" + std::to_string(i + 1) + ".m3u\n" : std::string()));
    const ListReadResult chain = load(dir.path() / "chain1.m3u");
    EXPECT_EQ(chain.entries.size(), 9u);
    EXPECT_EQ(chain.skipped, 1u);
}

TEST(ListFiles, ItemResolution) {
    test::TempDir dir;
    const fs::path folder = dir.path();
    write_file(folder / "My Music" / "a.mp3", "x");
    write_file(folder / "sub" / "b.mp3", "x");
    PresenceCache cache;
    auto resolve = [&](ListFileEntry item, std::string_view text) { return resolve_list_entry(item, text, folder, cache); };
    EXPECT_FALSE(resolve({}, "NUVRA://open?url=http://x").has_value());
    EXPECT_FALSE(resolve({}, "ftp://host/a.mp3").has_value());
    EXPECT_FALSE(resolve({}, "jellyfin://server/item").has_value());
    EXPECT_EQ(resolve({.referrer = "a&b|c%d", .user_agent = "UA\x01/1"}, "http://s/x.ts"),
              "http://s/x.ts|Referer=a%26b%7Cc%25d&User-Agent=UA/1");
    EXPECT_EQ(resolve({.user_agent = "U"}, "https://s/x"), "https://s/x|User-Agent=U");
    EXPECT_EQ(resolve({}, "rtsp://s/x"), "rtsp://s/x");
    // A stream with its own headers keeps only the referrer and user agent among them.
    EXPECT_EQ(resolve({.referrer = "r"}, "http://s/x|User-Agent=U&X-Other=1"), "http://s/x|User-Agent=U");

    const std::string file_url = "file://" + (folder / "My%20Music" / "a.mp3").string();
    EXPECT_EQ(resolve({}, file_url), (folder / "My Music" / "a.mp3").string());
    EXPECT_EQ(resolve({}, "file://localhost" + (folder / "sub/b.mp3").string()), (folder / "sub/b.mp3").string());
    EXPECT_FALSE(resolve({}, "file://server" + (folder / "sub/b.mp3").string()).has_value());
    EXPECT_FALSE(resolve({}, "File://" + (folder / "sub/b.mp3").string()).has_value());
    EXPECT_FALSE(resolve({}, "file:///a%ZZ.mp3").has_value());
    // No authority at all: "file:/abs/path".
    EXPECT_EQ(resolve({}, "file:" + (folder / "My%20Music" / "a.mp3").string()), (folder / "My Music" / "a.mp3").string());
    EXPECT_EQ(resolve({}, "FILE:" + (folder / "sub/b.mp3").string()), (folder / "sub/b.mp3").string());
    EXPECT_FALSE(resolve({}, "file:" + (folder / "sub/missing.mp3").string()).has_value());
    EXPECT_FALSE(resolve({}, "file:sub/b.mp3").has_value());
    EXPECT_EQ(resolve({}, "sub/b.mp3"), (folder / "sub/b.mp3").string());
    EXPECT_EQ(resolve({}, "sub\\b.mp3"), (folder / "sub/b.mp3").string());
    EXPECT_FALSE(resolve({}, "sub/missing.mp3").has_value());
    EXPECT_FALSE(resolve({}, "/dev/null").has_value());

    // An archive member that exists only inside the archive.
    write_file(folder / "pack" / "track.mp3", "x");
    ASSERT_TRUE(test::run_tool({"zip", "-q", "-r", "pack.zip", "track.mp3"}, folder / "pack"));
    EXPECT_EQ(resolve({}, "pack/pack.zip/track.mp3"), (folder / "pack/pack.zip/track.mp3").string());
    EXPECT_FALSE(resolve({}, "pack/pack.zip/none.mp3").has_value());

    // An item whose path is missing but whose second alternate exists.
    write_file(folder / "alt.m3u", "");
    write_file(folder / "album.cue", "FILE \"album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    write_file(folder / "album.ogg", "x");
    const ListReadResult cue = load(folder / "album.cue");
    ASSERT_EQ(cue.entries.size(), 1u);
    EXPECT_EQ(cue.entries[0].locator, (folder / "album.ogg").string());
    write_file(folder / "only_missing.m3u", "gone.mp3\n");
    const ListReadResult none = load(folder / "only_missing.m3u");
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.skipped, 1u);
}

TEST(ListFiles, PresenceCacheListsAfterEightQueries) {
    test::TempDir dir;
    for (int i = 0; i < 20; ++i) write_file(dir.path() / ("f" + std::to_string(i)), "x");
    PresenceCache five;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(five.path_exists(dir.path() / ("f" + std::to_string(i))));
    EXPECT_EQ(five.direct_queries(), 5u);
    PresenceCache twenty;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(twenty.path_exists(dir.path() / ("f" + std::to_string(i))));
    EXPECT_EQ(twenty.direct_queries(), 8u);
    EXPECT_FALSE(twenty.path_exists(dir.path() / "missing"));
    ASSERT_EQ(::symlink("nowhere", (dir.path() / "dangling").c_str()), 0);
    EXPECT_FALSE(twenty.path_exists(dir.path() / "dangling"));
    EXPECT_TRUE(list_file::is_list_file_path("List.M3U8"));
    EXPECT_TRUE(is_list_file_path("album.cue"));
    EXPECT_FALSE(is_list_file_path("x.smil"));
    EXPECT_FALSE(is_list_file_path("http://host/live.m3u8"));
}

TEST(PlaylistWriter, EveryFormatReadsBack) {
    test::TempDir dir;
    const fs::path folder = dir.path();
    write_file(folder / "a.mkv", "x");
    write_file(folder / "sub" / "\xC3\xA9t\xC3\xA9 b.mp3", "x");
    write_file(folder / "album.flac", "x");
    std::vector<PlaylistEntry> entries;
    entries.push_back(make_entry((folder / "a.mkv").string()));
    entries.back().title = "Rock & Roll";
    entries.push_back(make_entry((folder / "sub" / "\xC3\xA9t\xC3\xA9 b.mp3").string()));
    for (int track = 0; track < 3; ++track) {
        entries.push_back(make_entry((folder / "album.flac").string()));
        entries.back().title = "Track " + std::to_string(track + 1);
        entries.back().clip = ClipRange{{std::uint64_t(track) * 60, 500'000'000},
                                        track < 2 ? std::optional(ClipTime{std::uint64_t(track + 1) * 60, 0}) : std::nullopt};
    }
    struct Case {
        PlaylistFormat format;
        const char* name;
    };
    for (const Case c : {Case{PlaylistFormat::M3u8, "l.m3u8"}, Case{PlaylistFormat::Xspf, "l.xspf"},
                         Case{PlaylistFormat::Pls, "l.pls"}, Case{PlaylistFormat::Asx, "l.asx"},
                         Case{PlaylistFormat::Wpl, "l.wpl"}, Case{PlaylistFormat::MpcHc, "l.mpcpl"},
                         Case{PlaylistFormat::Dpl, "l.dpl"}}) {
        SCOPED_TRACE(c.name);
        const auto outcome = write_playlist(entries, folder / c.name, c.format);
        ASSERT_TRUE(outcome.has_value());
        const ListReadResult back = load(folder / c.name);
        const bool keeps_clips = c.format == PlaylistFormat::M3u8 || c.format == PlaylistFormat::Xspf ||
                                 c.format == PlaylistFormat::Asx;
        ASSERT_EQ(back.entries.size(), keeps_clips ? 5u : 3u);
        EXPECT_EQ(outcome->simplified, keeps_clips ? 0u : 3u);
        for (std::size_t i = 0; i < back.entries.size(); ++i) {
            EXPECT_EQ(back.entries[i].locator, entries[i].locator);
            if (keeps_clips || !entries[i].clip) {
                EXPECT_EQ(back.entries[i].title, entries[i].title) << i;
            }
            if (keeps_clips) {
                // ASX keeps centiseconds only: these clips are whole hundredths.
                EXPECT_EQ(back.entries[i].clip, entries[i].clip) << i;
            } else {
                EXPECT_FALSE(back.entries[i].clip.has_value());
            }
        }
    }
    // The file is replaced whole; a folder that cannot be written keeps the old file and says why.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    const auto refused = write_playlist(entries, folder / "l.m3u8", PlaylistFormat::M3u8);
    ::chmod(folder.c_str(), 0700);
    if (::geteuid() != 0) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().text().starts_with("cannot write the playlist: "));
    }
}

TEST(PlaylistWriter, ExactLines) {
    const fs::path target = "/lists/l.m3u8";
    std::vector<PlaylistEntry> entries(4);
    entries[0].locator = "/lists/intro.mkv";
    entries[0].title = "Intro";
    entries[0].clip = ClipRange{{12, 500'000'000}, ClipTime{20, 0}};
    entries[1].locator = "/lists/ leading.mp3";
    entries[2].locator = "/lists/sub/a#1.mp3";
    entries[3].locator = "/lists/bad\nname.mp3";
    PlaylistSaveOutcome outcome;
    EXPECT_EQ(playlist_text(entries, target, PlaylistFormat::M3u8, outcome),
              "#EXTM3U\n#EXTINF:8,Intro\n#EXTVLCOPT:start-time=12.5\n#EXTVLCOPT:stop-time=20\nintro.mkv\n"
              "./ leading.mp3\n/lists/sub/a#1.mp3\n");
    EXPECT_EQ(outcome.skipped, 1u);

    std::vector<PlaylistEntry> two(2);
    two[0].locator = "/lists/x.mp3";
    two[1].locator = "/lists/y.mp3";
    two[1].title = "B";
    EXPECT_EQ(playlist_text(two, "/lists/l.pls", PlaylistFormat::Pls, outcome),
              "[playlist]\r\nFile1=x.mp3\r\nFile2=y.mp3\r\nTitle2=B\r\nNumberOfEntries=2\r\nVersion=2\r\n");
    EXPECT_EQ(playlist_text({}, "/lists/l.dpl", PlaylistFormat::Dpl, outcome), "\xEF\xBB\xBF" "DAUMPLAYLIST\r\n");

    std::vector<PlaylistEntry> timed(2);
    timed[0].locator = "/m/a.wmv";
    timed[0].clip = ClipRange{{3725, 256'000'000}, ClipTime{3730, 0}};
    timed[1].locator = "/m/b.wmv";
    timed[1].clip = ClipRange{{0, 4'000'000}, ClipTime{1, 0}};
    const std::string asx = playlist_text(timed, "/lists/l.asx", PlaylistFormat::Asx, outcome);
    EXPECT_NE(asx.find("<STARTTIME VALUE=\"01:02:05.26\"/>\r\n    <DURATION VALUE=\"00:00:04.74\"/>"), std::string::npos);
    EXPECT_NE(asx.find("<REF HREF=\"/m/b.wmv\"/>\r\n    <DURATION VALUE=\"00:00:01.00\"/>"), std::string::npos);

    std::vector<PlaylistEntry> xspf(1);
    xspf[0].locator = "/Music/a b#1.mp3";
    xspf[0].title = "Rock & Roll";
    const std::string text = playlist_text(xspf, "/lists/l.xspf", PlaylistFormat::Xspf, outcome);
    EXPECT_NE(text.find("<location>file:///Music/a%20b%231.mp3</location>"), std::string::npos);
    EXPECT_NE(text.find("<title>Rock &amp; Roll</title>"), std::string::npos);
    EXPECT_NE(text.find("<vlc:id>0</vlc:id>"), std::string::npos);

    // Saved stream addresses keep no user information or secrets.
    std::vector<PlaylistEntry> stream(1);
    stream[0].locator = "https://user:pass@host/live.m3u8?token=abc&ch=2";
    const std::string m3u = playlist_text(stream, "/lists/l.m3u8", PlaylistFormat::M3u8, outcome);
    EXPECT_EQ(m3u.find("pass"), std::string::npos);
    EXPECT_EQ(m3u.find("abc"), std::string::npos);
    EXPECT_NE(m3u.find("https://host/live.m3u8?ch=2"), std::string::npos);
    EXPECT_EQ(format_clip_seconds(0, 1), "0.000000001");
    EXPECT_EQ(format_clip_seconds(20, 0), "20");
}

}  // namespace
}  // namespace nuvra::playlist::list_file
