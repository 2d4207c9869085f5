// The outputs that fullscreen can be sent to: their connectors, tokens and the current one, and a
// monitor found again by its token.
#include <gtest/gtest.h>

#include "native/display/outputs.h"

namespace nuvra::native::display {
namespace {

namespace pw = platform::window;

const std::vector<pw::DisplayInfo> kDisplays{
    {.index = 0, .name = "HDMI-1", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}, .primary = true},
    {.index = 1, .name = "DP-1", .bounds = {1920, 0, 4480, 1440}, .work_area = {1920, 0, 4480, 1440}}};

TEST(Outputs, ConnectorsTokensAndTheCurrentDisplay) {
    EXPECT_EQ(connector_name("eDP-1"), "DisplayPort (embedded)");
    EXPECT_EQ(connector_name("DP-2"), "DisplayPort");
    EXPECT_EQ(connector_name("hdmi-a-1"), "HDMI");
    EXPECT_EQ(connector_name("screen"), "unknown");

    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    edid[8] = 0x1E;  // "GSM"
    edid[9] = 0x6D;
    edid[10] = 0x08;
    edid[11] = 0x5B;
    edid[12] = 0x01;
    const std::vector<pw::OutputFacts> facts{
        {.name = "HDMI-1", .bounds = {0, 0, 1920, 1080}, .mode = pw::DisplayMode{1920, 1080, 60}, .edid = edid, .primary = true},
        {.name = "DP-1", .bounds = {1920, 0, 4480, 1440}, .mode = pw::DisplayMode{2560, 1440, 144},
         .preferred = pw::DisplayMode{2560, 1440, 165}, .provider = "modesetting"}};
    const auto outputs = describe_outputs_from(facts, kDisplays, pw::Rect{1920, 0, 4480, 1440});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].token, "HDMI-1#GSM5B08#00000001");
    EXPECT_EQ(outputs[0].manufacturer, "GSM");
    EXPECT_EQ(outputs[0].connector, "HDMI");
    EXPECT_TRUE(outputs[0].primary && !outputs[0].current);
    EXPECT_EQ(outputs[1].token, "DP-1");
    EXPECT_EQ(outputs[1].adapter_name, "modesetting");
    EXPECT_EQ(outputs[1].preferred_refresh_hz, 165u);
    EXPECT_TRUE(outputs[1].current);
    EXPECT_FALSE(outputs[1].stereo_modes);
    // Without RandR: one entry per display, no token a saved setting could match.
    const auto from_displays = describe_outputs_from({}, kDisplays, std::nullopt);
    ASSERT_EQ(from_displays.size(), 2u);
    EXPECT_EQ(from_displays[1].connector, "unknown");
    EXPECT_FALSE(from_displays[1].token);
    EXPECT_EQ(from_displays[1].width, 0u);  // the displays here carry no mode
}

TEST(Outputs, AMonitorIsFoundByItsTokenOrItsModelOnAnotherConnector) {
    std::vector<OutputDescription> outputs(3);
    outputs[0].token = "DP-1";
    outputs[1].token = "HDMI-1#GSM5B08#00000001";
    outputs[2].token = "DP-2#DEL40F4#00000002";
    EXPECT_EQ(find_display("hdmi-1#gsm5b08#00000001", outputs), std::optional<std::size_t>(1));
    EXPECT_EQ(find_display("DP-3#GSM5B08#00000009", outputs), std::optional<std::size_t>(1));  // moved connector
    EXPECT_EQ(find_display("DP-3#GSM5B08", outputs), std::optional<std::size_t>(1));  // the id may end the name
    EXPECT_EQ(find_display("DP-1", outputs), std::optional<std::size_t>(0));
    EXPECT_FALSE(find_display("DP-3#GSM5B0#1", outputs));  // a 6-character model matches only exactly
    EXPECT_FALSE(find_display("DP-3#GSMXB08#1", outputs));  // not four hexadecimal digits
    EXPECT_FALSE(find_display("", outputs));
    EXPECT_FALSE(find_display("DP-1", {}));
    outputs.push_back({.token = "DP-4#GSM5B08#00000004"});  // a second monitor of that model
    EXPECT_FALSE(find_display("DP-3#GSM5B08#00000009", outputs));
    EXPECT_EQ(find_display("DP-4#GSM5B08#00000004", outputs), std::optional<std::size_t>(3));  // exact wins
}

}  // namespace
}  // namespace nuvra::native::display
