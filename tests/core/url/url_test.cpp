#include <gtest/gtest.h>

#include <string>

#include "core/url/url.h"

namespace nuvra::url {
namespace {

using Kind = StreamUrlCheck::Kind;

TEST(ValidateStreamUrl, FirstProblemInOrder) {
    struct Case {
        std::string text;
        Kind kind;
        std::string detail;
    };
    const Case cases[] = {
        {"", Kind::Empty, ""},
        {" \t\xE3\x80\x80 ", Kind::Empty, ""},
        {"HTTP://h/a", Kind::Valid, ""},
        {"ftp://h/a", Kind::UnsupportedScheme, "ftp"},
        {"FILE:///etc/passwd", Kind::UnsupportedScheme, "file"},
        {"c:\\videos\\a.ts", Kind::MissingScheme, ""},
        {"h/a", Kind::MissingScheme, ""},
        {"http:h/a", Kind::MissingHost, ""},
        {"http:///a", Kind::MissingHost, ""},
        {"http://:80/a", Kind::MissingHost, ""},
        {"http://user:pw@h:8080/a", Kind::Valid, ""},
        {"http://h:0/a", Kind::InvalidPort, "0"},
        {"http://h:65536/a", Kind::InvalidPort, "65536"},
        {"http://h:-1/a", Kind::InvalidPort, "-1"},
        {"http://h:8x/a", Kind::InvalidPort, "8x"},
        {"http://h:+/a", Kind::InvalidPort, "+"},
        {"http://h:/a", Kind::Valid, ""},
        {"http://h:+80/a", Kind::Valid, ""},
        {"http://h:0065535/a", Kind::Valid, ""},
        {"http://[::1]:8080/a", Kind::Valid, ""},
        {"http://[fe80::1%25eth0]/a", Kind::Valid, ""},
        {"http://[::1/a", Kind::InvalidHost, "[::1"},
        {"http://[zz]/a", Kind::InvalidHost, "[zz]"},
        {"rtsp://10.0.0.300/a", Kind::InvalidHost, "10.0.0.300"},
        {"udp://123", Kind::InvalidHost, "123"},
        {"udp://1.2.3", Kind::InvalidHost, "1.2.3"},
        {"udp://239.0.0.1:1234", Kind::Valid, ""},
        {"srt://a..b", Kind::InvalidHost, "a..b"},
        {"srt://-a.b", Kind::InvalidHost, "-a.b"},
        {"srt://.", Kind::InvalidHost, "."},
        {"http://h./a", Kind::Valid, ""},
        {"http://a_b.c/x", Kind::Valid, ""},
        {"http://b\xC3\xBC" "cher.example/x", Kind::Valid, ""},
        {"http://a!b/x", Kind::InvalidHost, "a!b"},
        {"http://h/a b", Kind::IllegalCharacter, ""},
        {"http://h/a\x7F", Kind::IllegalCharacter, ""},
        {"http://h/a\xC2\x85" "b", Kind::IllegalCharacter, ""},
        {"nuvra://open?url=rtmp%3A%2F%2Fh%2Flive&referer=r", Kind::Valid, ""},
        {"nuvra://open?url=rtmp%3A%2F%2Fh%3A0%2Flive", Kind::InvalidPort, "0"},
        {"nuvra://open?url=smb://h/a", Kind::UnsupportedScheme, "smb"},
        {"http://h/a|Bad Name=v", Kind::MalformedRequest, ""},
        {"http://h/a|Cookie=v", Kind::MalformedRequest, ""},
        {"http://h/a|User-Agent=u", Kind::Valid, ""},
    };
    for (const Case& c : cases) {
        const StreamUrlCheck check = validate_stream_url(c.text);
        EXPECT_EQ(check.kind, c.kind) << c.text;
        EXPECT_EQ(check.detail, c.detail) << c.text;
    }
}

TEST(ValidateStreamUrl, UiKeysAndPlaceholders) {
    EXPECT_EQ(stream_url_check_ui_key(Kind::Empty), "");
    EXPECT_EQ(stream_url_check_ui_key(Kind::UnsupportedScheme), "streamDialog.errorUnsupportedScheme");
    EXPECT_EQ(stream_url_check_ui_key(Kind::MalformedRequest), "streamDialog.errorMalformedRequest");
    EXPECT_EQ(stream_url_check_placeholder(Kind::InvalidPort), "port");
    EXPECT_EQ(stream_url_check_placeholder(Kind::MissingHost), "");
}

TEST(SplitScheme, LettersFirstAndAtLeastTwo) {
    EXPECT_EQ(split_scheme("rtsp+tcp://h"), "rtsp+tcp");
    EXPECT_EQ(split_scheme("c:\\a"), std::nullopt);
    EXPECT_EQ(split_scheme("1http://h"), std::nullopt);
    EXPECT_EQ(split_scheme("ht tp://h"), std::nullopt);
    EXPECT_EQ(split_scheme("noscheme"), std::nullopt);
}

}  // namespace
}  // namespace nuvra::url
