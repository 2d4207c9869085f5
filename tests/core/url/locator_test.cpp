// What a locator names, from its text: streams and paths, file kinds, and the shown name.
#include <gtest/gtest.h>

#include "core/url/locator.h"

namespace nuvra::url {
namespace {

TEST(Locator, StreamsArePathsOfNoKindAndNetworkSchemesOfAnyCase) {
    struct Case {
        const char* locator;
        bool stream;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"C:\\Videos\\a.mkv", false},           // a drive letter is no scheme
             {"/home/me/a.mkv", false},
             {"HTTPS://example.org/a.m3u8", true},
             {"file:///home/me/a.mkv", false},
             {"rtsp://cam.local/live|user-agent=x", true},  // only the head before "|" is tested
             {"/videos/a|b|rtsp://x", false},
             {"NUVRA:open?url=x", true},
             {"nuvra", false},                       // the scheme word without its colon
             {"Jellyfin://server/item", true},
             {"dlna://renderer/42", true},
             {"ftp://host/a.mkv", false},
             {"", false},
         })
        EXPECT_EQ(is_stream_locator(c.locator), c.stream) << c.locator;
}

TEST(Locator, FileKindsByExtension) {
    const std::vector<std::string> subtitles{"/a/b.srt", "/a/b.IDX"};
    EXPECT_TRUE(is_subtitle_file(subtitles));
    const std::vector<std::string> mixed{"/a/b.srt", "/a/b.mkv"};
    EXPECT_FALSE(is_subtitle_file(mixed));
    const std::vector<std::string> bare{"/a/subtitles"};
    EXPECT_FALSE(is_subtitle_file(bare));
    EXPECT_FALSE(is_subtitle_file({}));

    EXPECT_TRUE(is_image_extension("/p/LEFT.JPG"));
    EXPECT_FALSE(is_image_extension("/p/a.gif"));
    EXPECT_FALSE(is_image_extension("/p/.jpg"));  // a name that is only a dot-extension
    EXPECT_FALSE(is_image_extension("/p/.."));

    struct Case {
        const char* path;
        bool video;
    };
    for (const Case& c : std::initializer_list<Case>{{"/v/a.mkv", true},
                                                     {"/v/noextension", true},
                                                     {"/v/a.unknownkind", true},
                                                     {"/v/scan.dcm", false},
                                                     {"/v/scene.SPX", false},   // sound and scene: never video
                                                     {"/v/cloud.ply", false},
                                                     {"/v/head.nii.gz", false},
                                                     {"/v/brain.nii", false},
                                                     {"/v/song.flac", false},
                                                     {"/v/photo.nef", false},
                                                     {"C:\\v\\clip.MOV", true}})
        EXPECT_EQ(looks_like_video(c.path), c.video) << c.path;

    EXPECT_EQ(lowercase_extension("/a.b/File.TaR.GZ"), std::optional<std::string>("gz"));
    EXPECT_EQ(lowercase_extension("/a.b/file"), std::nullopt);
    EXPECT_EQ(media_server_scheme("DLNA://x"), std::optional(MediaServerKind::Dlna));
    EXPECT_EQ(media_server_scheme("jellyfin:/x"), std::nullopt);
}

TEST(Locator, DisplayNamesNeverCarrySecrets) {
    struct Case {
        const char* locator;
        std::optional<std::string_view> title;
        std::optional<std::string> shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/home/me/Films/Holiday 3D.mkv", std::nullopt, "Holiday 3D.mkv"},
             {"/home/me/Films/a.mkv", "Our holiday", "Our holiday"},
             {"/home/me/Films/a.mkv", "", "a.mkv"},  // an empty title does not count
             {"https://cdn.example/live.m3u8|Referer=https://example", std::nullopt, "https://cdn.example/live.m3u8"},
             {"rtsp://admin:secret@cam.local/stream?token=abc", std::nullopt,
              "rtsp://<12 chars redacted>@cam.local/stream?<9 chars redacted>"},
             {"NUVRA:open?url=https%3A%2F%2Fexample.org%2Fa.mp4", std::nullopt, "https://example.org/a.mp4"},
             {"nuvra:open?nothing", std::nullopt, std::nullopt},  // a link that does not parse
             {"/home/me/\xff.mkv", std::nullopt, std::nullopt},     // not UTF-8
             {"/home/me/folder/", std::nullopt, std::nullopt},
         })
        EXPECT_EQ(locator_display_name(c.locator, c.title), c.shown) << c.locator;
}

}  // namespace
}  // namespace nuvra::url
