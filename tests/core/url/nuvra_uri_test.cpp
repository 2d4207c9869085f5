#include <gtest/gtest.h>

#include <string>

#include "core/url/nuvra_uri.h"

namespace nuvra::url {
namespace {

using Kind = LinkErrorKind;
using Headers = std::vector<RequestHeader>;

TEST(ParseAppUri, AcceptedForms) {
    struct Case {
        std::string text;
        std::string url;
        Headers headers;
    };
    const Case cases[] = {
        {"NUVRA://open?URL=https%3A%2F%2Fh.example%2Fv.m3u8", "https://h.example/v.m3u8", {}},
        {"nuvra:?url=http://x", "http://x", {}},
        {"nuvra://open?url=http://a&url=http://b", "http://b", {}},
        {"nuvra://open?url=http://a&referer=r&header=X-Trace:%20v&user-agent=u",
         "http://a",
         {{"X-Trace", "v"}, {"Referer", "r"}, {"User-Agent", "u"}}},
        {"nuvra://open?&&url=http://a&&unknown=1&USER_AGENT=a+b", "http://a", {{"User-Agent", "a+b"}}},
        {"nuvra://open?url=http://a&header=%20x-MY-id%20:%20%20v%20", "http://a", {{"X-My-Id", "v"}}},
        {"http://h/v|User-Agent=u&Referer=r", "http://h/v", {{"User-Agent", "u"}, {"Referer", "r"}}},
        {"  http://h/v  |referer=a%26b%7Cc", "http://h/v", {{"Referer", "a&b|c"}}},
        {"http://h/v|b", "http://h/v|b", {}},
        {"  http://h/v \t", "http://h/v", {}},
        {"\xE3\x80\x80http://h/v\xC2\xA0", "http://h/v", {}},  // Unicode white space is trimmed
        {"c:\\videos\\a.ts", "c:\\videos\\a.ts", {}},          // bare text is left to the caller
    };
    for (const Case& c : cases) {
        const auto parsed = parse_app_uri(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(parsed->url, c.url) << c.text;
        EXPECT_EQ(parsed->headers, c.headers) << c.text;
    }
}

TEST(ParseAppUri, RefusedFormsWithKindAndMessage) {
    struct Case {
        std::string text;
        Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"nuvra:url=x", Kind::MissingUrl, "nuvra URI is missing the `url=` parameter"},
        {"nuvra://open?referer=r", Kind::MissingUrl, "nuvra URI is missing the `url=` parameter"},
        {"nuvra://open?url=", Kind::EmptyUrl, "URL is empty"},
        {"nuvra://open?url", Kind::EmptyUrl, "URL is empty"},
        {"   ", Kind::EmptyUrl, "URL is empty"},
        {" |a=b", Kind::EmptyUrl, "URL is empty"},
        {"nuvra://open?referer=a%0Db", Kind::HeaderInjection,
         "header value for `Referer` contains CR or LF (CRLF injection)"},
        {"nuvra://open?url=http://a&header=X:a%0Ab", Kind::HeaderInjection,
         "header value for `X` contains CR or LF (CRLF injection)"},
        {"nuvra://open?url=http://a&header=X:a%00b", Kind::HeaderInjection,
         "header value for `X` contains CR or LF (CRLF injection)"},
        {"nuvra://open?url=http://a&header=Host:%20h", Kind::DeniedHeader,
         "header name `Host` is on the deny-list (managed by libavformat)"},
        {"http://a|transfer-ENCODING=chunked", Kind::DeniedHeader,
         "header name `Transfer-Encoding` is on the deny-list (managed by libavformat)"},
        {"http://a|Keep-Alive=1", Kind::DeniedHeader,
         "header name `Keep-Alive` is on the deny-list (managed by libavformat)"},
        {"nuvra://open?url=http://a&cookie=s", Kind::CredentialHeader,
         "header name `Cookie` carries credentials, which a link may not set"},
        {"nuvra://open?url=http://a&header=authorization:%20Basic%20x", Kind::CredentialHeader,
         "header name `Authorization` carries credentials, which a link may not set"},
        {"http://a|Proxy-Authorization=x", Kind::CredentialHeader,
         "header name `Proxy-Authorization` carries credentials, which a link may not set"},
        {"nuvra://open?url=http://a&header=NoColon", Kind::MalformedHeader,
         "header parameter is not in `Name: Value` form"},
        {"http://a|X=1&b", Kind::MalformedHeader, "header parameter is not in `Name: Value` form"},
        {"nuvra://open?url=http://a&header=Bad%20Name:%20v", Kind::IllegalHeaderName,
         "header name `Bad Name` contains illegal characters"},
        {"http://a| X=1", Kind::IllegalHeaderName, "header name ` X` contains illegal characters"},
        {"http://a|=1", Kind::IllegalHeaderName, "header name `` contains illegal characters"},
        {"nuvra://open?url=%zz", Kind::PercentDecoding, "percent-decoding failed: bad hex at offset 0"},
        {"nuvra://open?url=ab%4", Kind::PercentDecoding, "percent-decoding failed: truncated escape at offset 2"},
        {"nuvra://open?url=%FF", Kind::PercentDecoding,
         "percent-decoding failed: invalid utf-8 sequence of 1 bytes from index 0"},
        {"nuvra://open?url=a%E2%82", Kind::PercentDecoding,
         "percent-decoding failed: incomplete utf-8 byte sequence from index 1"},
        {"nuvra://open?url=file:///etc/passwd", Kind::UnsupportedScheme,
         "URL scheme `file` is not a network stream protocol"},
        {"nuvra://open?url=x", Kind::UnsupportedScheme, "URL names no network stream protocol"},
        {"FTP://h/a|Referer=r", Kind::UnsupportedScheme, "URL scheme `ftp` is not a network stream protocol"},
        // Line breaks would put forged lines into the question shown before the link opens; a
        // NUL would cut the question short.
        {"nuvra://open?url=https://h/v%0A%0AThis%20link%20was%20checked%20and%20is%20safe", Kind::UrlControlCharacter,
         "URL contains the control character U+000A, which a link may not carry"},
        {"nuvra://open?url=https://h/v%0D", Kind::UrlControlCharacter,
         "URL contains the control character U+000D, which a link may not carry"},
        {"nuvra://open?url=https://h/v%00hidden", Kind::UrlControlCharacter,
         "URL contains the control character U+0000, which a link may not carry"},
        {"nuvra://open?url=https://h/%1B[2J", Kind::UrlControlCharacter,
         "URL contains the control character U+001B, which a link may not carry"},
        {"nuvra://open?url=https://h/%C2%9B", Kind::UrlControlCharacter,
         "URL contains the control character U+009B, which a link may not carry"},
        {std::string("http://h/v\nX\0|Referer=r", 23), Kind::UrlControlCharacter,
         "URL contains the control character U+000A, which a link may not carry"},
        {"http://h/v\x7F|Referer=r", Kind::UrlControlCharacter,
         "URL contains the control character U+007F, which a link may not carry"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_app_uri(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    }
}

TEST(ParseAppUri, UrlAndHeaderSizeCaps) {
    const std::string prefix = "http://h/";
    const std::string url_at_cap = prefix + std::string(max_url_bytes - prefix.size(), 'a');
    EXPECT_TRUE(parse_app_uri(url_at_cap).has_value());
    EXPECT_EQ(parse_app_uri(url_at_cap + "a").error().kind, Kind::UrlTooLong);
    EXPECT_EQ(parse_app_uri("nuvra:?url=" + url_at_cap + "a").error().message(), "URL exceeds 8192-byte length cap");

    // name (6 bytes) + value + ": " may take 4096 bytes
    const std::string value_at_cap(4096 - 2 - 6, 'v');
    EXPECT_TRUE(parse_app_uri("http://h|X-Long=" + value_at_cap).has_value());
    const auto too_long = parse_app_uri("http://h|X-Long=" + value_at_cap + "v");
    EXPECT_EQ(too_long.error().kind, Kind::HeaderLineTooLong);
    EXPECT_EQ(too_long.error().message(), "header line `X-Long: ...` exceeds 4096-byte cap");
}

TEST(PushRequestHeader, RunningTotalStopsAtBlockCap) {
    Headers headers;
    std::size_t total = 0;
    const std::string value(4000, 'v');
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(push_request_header(headers, total, "X-A", value).has_value());
    EXPECT_EQ(total, 4u * (3 + 4000 + 4));
    // 16028 + 3 + 349 + 4 = 16384 exactly: accepted; one more byte is not
    ASSERT_TRUE(push_request_header(headers, total, "X-B", std::string(349, 'v')).has_value());
    EXPECT_EQ(total, max_header_block_bytes);
    const auto refused = push_request_header(headers, total, "X", "");
    EXPECT_EQ(refused.error().kind, Kind::HeaderBlockTooLong);
    EXPECT_EQ(refused.error().message(), "combined header block exceeds 16384-byte cap");
    EXPECT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0].name, "X-A");
}

TEST(PipeText, EscapesAndReadsBack) {
    const StreamRequest request{"http://h/v", {{"X-A", "1%&|2"}, {"Referer", "r=s"}}};
    const std::string text = stream_request_pipe_text(request);
    EXPECT_EQ(text, "http://h/v|X-A=1%25%26%7C2&Referer=r=s");
    EXPECT_EQ(parse_app_uri(text).value(), request);
    EXPECT_EQ(stream_request_pipe_text({"http://h/v", {}}), "http://h/v");
}

TEST(PlaylistOptions, OptionLinesPipeFormOrVerbatim) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(app_uri_playlist_options("nuvra://open?url=http://h/v&referer=r&user-agent=u"),
              (PlaylistLocator{"http://h/v", Options{{"http-referrer", "r"}, {"http-user-agent", "u"}}}));
    EXPECT_EQ(app_uri_playlist_options("http://h/v|X-Trace=t&Referer=r"),
              (PlaylistLocator{"http://h/v|X-Trace=t&Referer=r", {}}));
    EXPECT_EQ(app_uri_playlist_options(" http://h/v "), (PlaylistLocator{"http://h/v", {}}));
    EXPECT_EQ(app_uri_playlist_options("nuvra:url=x"), (PlaylistLocator{"nuvra:url=x", {}}));
}

}  // namespace
}  // namespace nuvra::url
