// NUVRA_ASSERT: silent while the condition holds (its text not even built), one line on standard
// error and an abort when it breaks. Logging's own sink is tested with the process logger.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/assert.h"

namespace nuvra {
namespace {

TEST(Assert, HoldingConditionBuildsNoText) {
    int texts_built = 0;
    auto text = [&] {
        ++texts_built;
        return std::string("never shown");
    };
    for (int i = 0; i < 3; ++i) NUVRA_ASSERT(i < 3, text());
    EXPECT_EQ(texts_built, 0);
}

TEST(Assert, BrokenConditionNamesWhatConditionAndPlaceThenAborts) {
    const int rows = 5;
    EXPECT_DEATH(NUVRA_ASSERT(rows <= 4, "rows " + std::to_string(rows) + " past 4"),
                 "^assertion failed: rows 5 past 4 \\(rows <= 4\\) at .*assert_test\\.cpp:[0-9]+ in .*TestBody");
}

TEST(Assert, SinkThatDidNotShowTheLineLeavesItToStandardError) {
    EXPECT_DEATH(
        {
            set_fault_sink([](std::string_view) { return false; });
            NUVRA_ASSERT(false, "kept for the console");
        },
        "assertion failed: kept for the console");
    EXPECT_EXIT(
        {
            set_fault_sink([](std::string_view line) {
                std::fputs(("sink: " + std::string(line) + "\n").c_str(), stderr);
                return true;
            });
            NUVRA_ASSERT(false, "taken by the sink");
        },
        testing::KilledBySignal(SIGABRT), "^sink: assertion failed: taken by the sink \\(false\\)[^\n]*\n$");
}

}  // namespace
}  // namespace nuvra
