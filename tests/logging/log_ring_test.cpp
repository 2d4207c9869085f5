#include <gtest/gtest.h>

#include "logging/internal/log_ring.h"

namespace nuvra::log::internal {
namespace {

constexpr CallSite kNoisy{"noisy.cpp", 1};
constexpr CallSite kQuiet{"quiet.cpp", 2};

std::string numbered(int n) { return "2026-01-01T00:00:00." + std::to_string(n) + "Z  WARN nuvra::x: line " + std::to_string(n); }

TEST(LogRing, KeepsTheNewest250Entries) {
    LogRing ring;
    std::vector<CallSite> sites;
    sites.reserve(300);
    for (int i = 0; i < 300; ++i) {
        sites.push_back({"site.cpp", i});  // distinct sites: no folding
        ring.push_log_line(&sites.back(), "line " + std::to_string(i));
    }
    const auto texts = ring.texts();
    ASSERT_EQ(texts.size(), 250u);
    EXPECT_EQ(texts.front(), "line 50");
    EXPECT_EQ(texts.back(), "line 299");
}

TEST(LogRing, FoldsOneNoisyCallSite) {
    LogRing ring;
    ring.push_log_line(&kQuiet, "quiet before");
    for (int i = 1; i <= 40; ++i) ring.push_log_line(&kNoisy, numbered(i));
    ring.push_log_line(&kQuiet, "quiet after");

    const auto texts = ring.texts();
    std::vector<std::string> expected{"quiet before"};
    for (int i = 1; i <= 7; ++i) expected.push_back(numbered(i));
    expected.push_back("2026-01-01T00:00:00.16Z  WARN nuvra::x: [9 more lines from this call site omitted]");
    for (int i = 17; i <= 40; ++i) expected.push_back(numbered(i));
    expected.push_back("quiet after");
    EXPECT_EQ(texts, expected);
}

TEST(LogRing, FirstFoldSaysOneLine) {
    LogRing ring;
    for (int i = 1; i <= 32; ++i) ring.push_log_line(&kNoisy, i == 8 ? std::string("no separator") : numbered(i));
    const auto texts = ring.texts();
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts[7], "[1 more line from this call site omitted]");  // no ": " in the folded line
}

}  // namespace
}  // namespace nuvra::log::internal
