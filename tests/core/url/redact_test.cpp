// Both forms of URL redaction over one table: what a log line shows and what a stored address keeps.
#include <gtest/gtest.h>

#include <string_view>

#include "core/url/url.h"

namespace nuvra::url {
namespace {

struct Case {
    std::string_view input;
    std::string_view redacted;  // redact_url_credentials
    std::string_view stored;    // strip_url_secrets
};

TEST(UrlSecrets, RedactedForTextAndStrippedForStorage) {
    const Case cases[] = {
        {"no url here", "no url here", "no url here"},
        {"/home/me/video.mkv", "/home/me/video.mkv", "/home/me/video.mkv"},
        {"http://host/path", "http://host/path", "http://host/path"},
        {"x://y", "x://y", "x://y"},
        {"://nothing before", "://nothing before", "://nothing before"},
        {"://h@x", "://h@x", "://x"},  // running text needs a scheme; a stored address is one URL
        // user information: the mark keeps the '@', storage drops it; only the authority's last '@'
        {"http://user:pass@host/p", "http://<9 chars redacted>@host/p", "http://host/p"},
        {"rtsp://admin:secret@cam.local:554/live", "rtsp://<12 chars redacted>@cam.local:554/live",
         "rtsp://cam.local:554/live"},
        {"https://user:pw@host", "https://<7 chars redacted>@host", "https://host"},
        {"http://a@b@host/", "http://<3 chars redacted>@host/", "http://host/"},
        {"udp://@239.0.0.1:1234", "udp://<0 chars redacted>@239.0.0.1:1234", "udp://239.0.0.1:1234"},
        {"http://h/p@q", "http://h/p@q", "http://h/p@q"},  // an '@' in the path is no user information
        {"http://host/path@with/at?x=1", "http://host/path@with/at?<3 chars redacted>", "http://host/path@with/at?x=1"},
        // query and fragment: all of it in text, the secret parameters in storage
        {"rtsp://h/a?", "rtsp://h/a?<0 chars redacted>", "rtsp://h/a"},
        {"http://h/a#frag", "http://h/a#<4 chars redacted>", "http://h/a#frag"},
        {"https://host/p?token=1", "https://host/p?<7 chars redacted>", "https://host/p"},
        {"https://host/p?api_key=1&quality=hd&X-Plex-Token=2&auth=3", "https://host/p?<42 chars redacted>",
         "https://host/p?quality=hd"},
        {"https://host/p?a=1&access_token=x&b=2#frag", "https://host/p?<27 chars redacted>",
         "https://host/p?a=1&b=2#frag"},
        {"https://host/#access_token=abc&state=1", "https://host/#<24 chars redacted>", "https://host/#state=1"},
        {"rtmp://live.host/app?streamKey=abc", "rtmp://live.host/app?<13 chars redacted>", "rtmp://live.host/app"},
        {"https://s3/obj?X-Amz-Signature=ab&X-Amz-Credential=cd&X-Amz-Expires=60", "https://s3/obj?<55 chars redacted>",
         "https://s3/obj?X-Amz-Expires=60"},
        {"https://h/p?Cookie=c&Proxy-Authorization=p&page=2", "https://h/p?<37 chars redacted>", "https://h/p?page=2"},
        {"https://h/p?author=me", "https://h/p?<9 chars redacted>", "https://h/p?author=me"},
        // header blocks after '|': every value in text (spaces do not end a block), secret headers in storage
        {"http://h/a|User-Agent=Mozilla 5 (X11)&X-Token=abc",
         "http://h/a|User-Agent=<15 chars redacted>&X-Token=<3 chars redacted>", "http://h/a|User-Agent=Mozilla 5 (X11)"},
        {"http://h/v?token=1|Referer=r&X-Api-Key=k",
         "http://h/v?<7 chars redacted>|Referer=<1 chars redacted>&X-Api-Key=<1 chars redacted>", "http://h/v|Referer=r"},
        {"http://h/v|Authorization=x", "http://h/v|Authorization=<1 chars redacted>", "http://h/v"},
        {"http://h/a|Empty=&bare", "http://h/a|Empty=&<4 chars redacted>", "http://h/a|Empty=&bare"},
        {"http://h/a|no-equals-here", "http://h/a|no-equals-here", "http://h/a|no-equals-here"},
        // running text: several URLs, each ending at white space or quoting, trailing punctuation outside
        {"open http://abc@h/p?k=v then more words", "open http://<3 chars redacted>@h/p?<3 chars redacted> then more words",
         "open http://h/p?k=v then more words"},
        {"see (http://h/a?x).", "see (http://h/a?<1 chars redacted>).", "see (http://h/a?x)."},
        {"see https://h/a?k=v#f, then", "see https://h/a?<5 chars redacted>, then", "see https://h/a?k=v#f, then"},
        {"(http://h/x#frag).", "(http://h/x#<4 chars redacted>).", "(http://h/x#frag)."},
        {"two ftp://a:b@c and srt://d?e", "two ftp://<3 chars redacted>@c and srt://d?<1 chars redacted>",
         "two ftp://c and srt://d?e"},
        {"a http://x@y/?q=1|Referer=z", "a http://<1 chars redacted>@y/?<3 chars redacted>|Referer=<1 chars redacted>",
         "a http://y/?q=1|Referer=z"},
        {"url=\"http://u:p@h/a?q|Referer=http://r@s/?t\" next",
         "url=\"http://<3 chars redacted>@h/a?<1 chars redacted>|Referer=<13 chars redacted>\" next",
         "url=\"http://h/a?q|Referer=http://r@s/?t\" next"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_url_credentials(c.input), c.redacted) << c.input;
        EXPECT_EQ(strip_url_secrets(c.input), c.stored) << c.input;
    }
}

}  // namespace
}  // namespace nuvra::url
