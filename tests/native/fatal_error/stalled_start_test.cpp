#include <gtest/gtest.h>

#include "native/fatal_error/stalled_start.h"

namespace nuvra::native::fatal_error {
namespace {

TEST(StallNotice, OneRestartButtonPerOtherDeviceThenQuit) {
    const StallSlot slot{.adapter = "Radeon RX 6600", .other_adapters = {"Intel UHD 770", "llvmpipe"}};
    const StallNoticeContent content = build_stall_notice(slot, std::chrono::seconds(30));
    EXPECT_EQ(content.title, "The graphics card is not responding");
    EXPECT_EQ(content.body, "Nuvra has been waiting 30 seconds for Radeon RX 6600. Its driver probably stopped after "
                            "an earlier error. Restarting the computer usually brings it back.");
    EXPECT_EQ(content.buttons, (std::vector<std::string>{"Start on Intel UHD 770 instead", "Start on llvmpipe instead",
                                                         "Quit Nuvra"}));
    ASSERT_EQ(content.actions.size(), 3u);
    EXPECT_EQ(content.actions[0].kind, StallAction::Kind::RestartOn);
    EXPECT_EQ(content.actions[0].adapter, "Intel UHD 770");
    EXPECT_EQ(content.actions[2].kind, StallAction::Kind::Quit);
}

TEST(StallNotice, BeforeADeviceIsPickedOnlyQuitIsOffered) {
    const StallSlot slot{.other_adapters = {"Intel UHD 770"}};
    const StallNoticeContent content = build_stall_notice(slot, std::chrono::seconds(30));
    EXPECT_NE(content.body.find("waiting 30 seconds for the graphics card."), std::string::npos);
    EXPECT_EQ(content.buttons, std::vector<std::string>{"Quit Nuvra"});
}

TEST(RestartRequest, RoundTripsInMemberOrder) {
    const RestartRequest request{"Intel UHD 770", "Radeon \"RX\" 6600", 4242};
    const std::string json = restart_request_to_json(request);
    EXPECT_EQ(json, R"({"adapter":"Intel UHD 770","stalled":"Radeon \"RX\" 6600","previous_pid":4242})");
    const auto parsed = parse_restart_request(json);
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(parsed->adapter, request.adapter);
    EXPECT_EQ(parsed->stalled, request.stalled);
    EXPECT_EQ(parsed->previous_pid, 4242u);
}

TEST(RestartRequest, IncompleteOrAmbiguousValuesAreRejected) {
    for (const char* bad : {R"({"adapter":"A","stalled":"B"})",
                            R"({"adapter":"A","stalled":"B","previous_pid":-1})",
                            R"({"adapter":"A","stalled":"B","previous_pid":4294967296})",
                            R"({"adapter":"A","adapter":"C","stalled":"B","previous_pid":1})",
                            R"({"adapter":1,"stalled":"B","previous_pid":1})",
                            R"(["A","B",1])", "not json", ""})
        EXPECT_FALSE(parse_restart_request(bad)) << bad;
    EXPECT_TRUE(parse_restart_request(R"({"previous_pid":7,"stalled":"B","adapter":"A","extra":{"adapter":1}})"));
}

}  // namespace
}  // namespace nuvra::native::fatal_error
