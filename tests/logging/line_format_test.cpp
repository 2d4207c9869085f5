#include <gtest/gtest.h>

#include <chrono>

#include "logging/internal/line_format.h"

namespace nuvra::log::internal {
namespace {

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

}  // namespace
}  // namespace nuvra::log::internal
