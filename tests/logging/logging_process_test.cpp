// The process-wide logger as a program uses it: filter from NUVRA_LOG, both sinks, flush.
// Runs in its own executable because `init_logging` takes effect once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/assert.h"
#include "logging/logging.h"

namespace nuvra::log {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool ends_with(const std::string& s, std::string_view suffix) { return s.ends_with(suffix); }

TEST(LoggingProcess, FiltersRedactsSuppressesRepeatsAndFlushes) {
    NUVRA_LOG_ERROR("nuvra::test", "before init is dropped");
    setenv("NUVRA_LOG", "warn,nuvra::test=info", 1);
    init_logging();
    EXPECT_FALSE(console_colors());  // standard error is not a terminal under CTest

    testing::internal::CaptureStderr();
    NUVRA_LOG_DEBUG("nuvra::test", "debug is filtered");
    NUVRA_LOG_INFO("nuvra::other", "info of another target is filtered");
    NUVRA_LOG_INFO_F("nuvra::test", ({{"url", "http://me:secret@host/v?sig=1"}}), "opening {}", 1);
    for (int i = 0; i < 4; ++i) NUVRA_LOG_WARN("nuvra::test", "again");
    flush_logging();
    const auto lines = split_lines(testing::internal::GetCapturedStderr());

    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_TRUE(ends_with(lines[0], " INFO nuvra::test: opening 1 url=http://<9 chars redacted>@host/v?<5 chars redacted>"))
        << lines[0];
    EXPECT_TRUE(ends_with(lines[1], " WARN nuvra::test: again"));
    EXPECT_TRUE(ends_with(lines[2], " WARN nuvra::test: again (repeating)"));
    EXPECT_TRUE(ends_with(lines[3], " WARN nuvra::test: again (repeated 2 times)"));

    const auto ring = read_log_ring();
    ASSERT_EQ(ring.size(), 4u) << testing::PrintToString(ring);
    EXPECT_EQ(ring[0].find("before init"), std::string::npos);
    EXPECT_TRUE(ends_with(ring[3], "again (repeated 2 times)"));
    EXPECT_EQ(try_read_log_ring(), ring);
}

// Runs after the test above, so the logger is set up: a broken invariant is one error line of the
// log (which the failure report's ring keeps), not a second raw line on standard error.
TEST(LoggingProcess, BrokenAssertionIsAnErrorLineOfTheLog) {
    init_logging();
    EXPECT_DEATH(NUVRA_ASSERT(1 > 2, "the test's invariant"),
                 "^[^\n]* ERROR nuvra::core: assertion failed: the test's invariant \\(1 > 2\\) at [^\n]*\n$");
}

}  // namespace
}  // namespace nuvra::log
