#include <gtest/gtest.h>

#include "logging/internal/repeat_history.h"

namespace nuvra::log::internal {
namespace {

using Clock = RepeatHistory::Clock;
using namespace std::chrono_literals;

// Lines carry a timestamp before the first space, which repeat detection ignores.
std::string line(int stamp, std::string_view text) { return std::to_string(stamp) + " " + std::string(text); }

std::vector<std::string> texts(const std::vector<EmittedLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(RepeatHistory, ThreeInARowThenAnotherLine) {
    RepeatHistory h;
    const auto t0 = Clock::now();
    EXPECT_EQ(texts(h.on_line(line(1, "A"), nullptr, t0)), (std::vector<std::string>{"1 A"}));
    EXPECT_EQ(texts(h.on_line(line(2, "A"), nullptr, t0 + 1s)),
              (std::vector<std::string>{"2 A (repeating)"}));
    EXPECT_TRUE(h.on_line(line(3, "A"), nullptr, t0 + 2s).empty());
    EXPECT_EQ(texts(h.on_line(line(4, "B"), nullptr, t0 + 3s)),
              (std::vector<std::string>{"2 A (repeated 1 time)", "4 B"}));
}

TEST(RepeatHistory, TwoOccurrencesGiveNoSummary) {
    RepeatHistory h;
    const auto t0 = Clock::now();
    h.on_line(line(1, "A"), nullptr, t0);
    h.on_line(line(2, "A"), nullptr, t0);
    EXPECT_EQ(texts(h.on_line(line(3, "B"), nullptr, t0)), (std::vector<std::string>{"3 B"}));
    EXPECT_TRUE(h.take_summaries(t0).empty());
}

TEST(RepeatHistory, OnlyThreeEntriesAreRemembered) {
    RepeatHistory h;
    const auto t0 = Clock::now();
    for (std::string_view s : {"A", "B", "C", "D"}) h.on_line(line(1, s), nullptr, t0);
    EXPECT_EQ(texts(h.on_line(line(2, "A"), nullptr, t0)), (std::vector<std::string>{"2 A"}));
    EXPECT_EQ(texts(h.on_line(line(3, "D"), nullptr, t0)), (std::vector<std::string>{"3 D (repeating)"}));
}

TEST(RepeatHistory, SteadyRepeatIsSummarisedAboutOnceAMinute) {
    RepeatHistory h;
    const auto t0 = Clock::now();
    std::vector<std::string> written;
    for (int s = 0; s <= 120; ++s)
        for (auto& l : texts(h.on_line(line(s, "tick"), nullptr, t0 + std::chrono::seconds(s))))
            written.push_back(l);
    // line, "(repeating)", then at 60 s a summary, after which the next tick repeats afresh.
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0], "0 tick");
    EXPECT_EQ(written[1], "1 tick (repeating)");
    EXPECT_EQ(written[2], "1 tick (repeated 59 times)");
    EXPECT_EQ(written[3], "61 tick (repeating)");
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written[4], "61 tick (repeated 59 times)");
}

TEST(RepeatHistory, TakeSummariesResetsCounts) {
    RepeatHistory h;
    const auto t0 = Clock::now();
    for (int i = 0; i < 5; ++i) h.on_line(line(i, "A"), nullptr, t0);
    EXPECT_EQ(texts(h.take_summaries(t0)), (std::vector<std::string>{"1 A (repeated 3 times)"}));
    EXPECT_TRUE(h.take_summaries(t0).empty());
    EXPECT_EQ(texts(h.on_line(line(9, "A"), nullptr, t0)), (std::vector<std::string>{"9 A (repeating)"}));
}

}  // namespace
}  // namespace nuvra::log::internal
