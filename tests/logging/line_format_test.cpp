#include <gtest/gtest.h>

#include <chrono>

#include "core/url/url.h"
#include "logging/internal/line_format.h"

namespace nuvra::log::internal {
namespace {

using url::redact_url_credentials;

TEST(LineFormat, TimestampLevelTargetMessageAndFields) {
    using namespace std::chrono;
    const sys_time<microseconds> when = sys_days{2026y / 12 / 17} + 7h + 8min + 9s + 12345us;
    const Field fields[] = {{"path", "/tmp/a b"}, {"count", 3}};
    EXPECT_EQ(format_line(when, Level::Warn, "nuvra::appdata", "moved", fields, false),
              "2026-12-17T07:08:09.012345Z  WARN nuvra::appdata: moved path=\"/tmp/a b\" count=3");
    const std::string coloured = format_line(when, Level::Error, "nuvra::x", "m", {}, true);
    EXPECT_NE(coloured.find("\x1b[31mERROR"), std::string::npos);
}

TEST(LineFormat, CleanLineRepairsUtf8TrimsBreaksAndRedacts) {
    EXPECT_EQ(clean_line("a\xff" "b\r\n\n"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(clean_line("open https://u:p@h/x?token=1"), "open https://<3 chars redacted>@h/x?<7 chars redacted>");
}

TEST(UrlRedaction, Table) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"no url here", "no url here"},
        {"http://host/path", "http://host/path"},
        {"http://user:pass@host/p", "http://<9 chars redacted>@host/p"},
        {"see https://h/a?k=v#f, then", "see https://h/a?<5 chars redacted>, then"},
        {"rtsp://h/a?", "rtsp://h/a?<0 chars redacted>"},
        {"(http://h/x#frag).", "(http://h/x#<4 chars redacted>)."},
        {"://nothing before", "://nothing before"},
        {"a http://x@y/?q=1|Referer=z", "a http://<1 chars redacted>@y/?<3 chars redacted>|Referer=<1 chars redacted>"},
        {"two ftp://a:b@c and srt://d?e", "two ftp://<3 chars redacted>@c and srt://d?<1 chars redacted>"},
        {"http://h/p@q", "http://h/p@q"},  // an '@' in the path is not user information
        {"http://a@b@host/", "http://<3 chars redacted>@host/"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(redact_url_credentials(input), expected) << input;
}

}  // namespace
}  // namespace nuvra::log::internal
