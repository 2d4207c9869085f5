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

// Text from outside (file names, link addresses, server answers) reaches messages and values:
// it must not forge lines, hide their rest or drive the terminal.
TEST(LineFormat, ControlCharactersOfMessagesAndValuesAreEscaped) {
    const auto when = std::chrono::system_clock::time_point{};
    struct Case {
        std::string message, value;
        std::string written;  // after the target
    };
    const Case cases[] = {
        {"opened a\nERROR nuvra: forged", "x", "opened a\\nERROR nuvra: forged v=x"},
        {"cr\rback", "v\r\n", "cr\\rback v=\"v\\r\\n\""},
        {std::string("nul\0hidden", 10), std::string("a\0b", 3), "nul\\x00hidden v=\"a\\x00b\""},
        {"\x1b[2Jclear", "\x1b]0;title\x07", "\\x1b[2Jclear v=\"\\x1b]0;title\\x07\""},
        {"csi \xC2\x9B" "31m", "tab\there", "csi \\u{9b}31m v=\"tab\\there\""},
        {"del\x7F", "say \"hi\" \\o/", "del\\x7f v=\"say \\\"hi\\\" \\\\o/\""},
        {"plain \xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "plain \xC3\xA9t\xC3\xA9 v=caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const Field fields[] = {{"v", c.value}};
        const std::string line = format_line(when, Level::Info, "nuvra::t", c.message, fields, true);
        const std::string tail = line.substr(line.find("nuvra::t:") + std::string_view("nuvra::t:\x1b[0m ").size());
        EXPECT_EQ(tail, c.written) << c.message;
        EXPECT_EQ(clean_line(line).find('\n'), std::string::npos);
    }
}

TEST(LineFormat, CleanLineRepairsUtf8TrimsBreaksAndRedacts) {
    EXPECT_EQ(clean_line("a\xff" "b\r\n\n"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(clean_line("open https://u:p@h/x?token=1"), "open https://<3 chars redacted>@h/x?<7 chars redacted>");
}

}  // namespace
}  // namespace nuvra::log::internal
