// Where the render window opens, and the outputs that fullscreen can be sent to.
#include <gtest/gtest.h>

#include "native/shell/outputs.h"
#include "native/shell/placement.h"

namespace nuvra::native::shell {
namespace {

namespace pw = platform::window;

const std::vector<pw::DisplayInfo> kDisplays{
    {.index = 0, .name = "HDMI-1", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}, .primary = true},
    {.index = 1, .name = "DP-1", .bounds = {1920, 0, 4480, 1440}, .work_area = {1920, 0, 4480, 1440}}};

TEST(Placement, TheDefaultSizeFollowsTheDpiAndFitsTheWorkArea) {
    const DefaultSize at_144 = default_window_size(144, 16, 39, pw::Rect{0, 0, 1920, 1040});
    EXPECT_EQ(at_144.client_width, 1780u);
    EXPECT_EQ(at_144.client_height, 1001u);
    EXPECT_EQ(at_144.outer_width, 1796u);
    EXPECT_EQ(at_144.outer_height, 1040u);
    const DefaultSize below_96 = default_window_size(72, 0, 0, pw::Rect{0, 0, 3840, 2160});
    EXPECT_EQ(below_96.client_width, 1920u);
    EXPECT_EQ(below_96.client_height, 1080u);
    const DefaultSize framed_out = default_window_size(96, 16, 39, pw::Rect{0, 0, 16, 39});
    EXPECT_EQ(framed_out.client_width, 1u);  // only the frame is left
    EXPECT_EQ(framed_out.client_height, 1u);
    const DefaultSize unknown = default_window_size(96, 0, 0, std::nullopt);
    EXPECT_EQ(unknown.client_width, 1280u);
    EXPECT_EQ(unknown.client_height, 720u);
}

TEST(Placement, ASavedRectangleIsUsedWhenEnoughOfItIsVisible) {
    EXPECT_EQ(saved_placement(100, 100, 800, 600, kDisplays), (pw::Rect{100, 100, 900, 700}));
    EXPECT_FALSE(saved_placement(std::nullopt, 100, 800, 600, kDisplays));
    EXPECT_FALSE(saved_placement(100, 100, 0, 600, kDisplays));
    EXPECT_FALSE(saved_placement(100, 100, 100, 500, kDisplays));     // 100 < 120 pixels wide
    EXPECT_FALSE(saved_placement(-900, 100, 1000, 500, kDisplays));  // 100 visible
    EXPECT_EQ(saved_placement(0, 0, 3000, 2000, kDisplays), (pw::Rect{0, 0, 1920, 1040}));  // shrunk to fit
    EXPECT_EQ(saved_placement(-880, 1000, 1000, 500, kDisplays), (pw::Rect{0, 540, 1000, 1040}));  // moved in
    EXPECT_EQ(saved_placement(4000, 100, 640, 400, kDisplays), (pw::Rect{3840, 100, 4480, 500}));
}

TEST(Placement, ASecondInstanceCascadesAwayFromTheFirst) {
    const std::int32_t step = cascade_step(96);
    EXPECT_EQ(step, 31);
    EXPECT_EQ(cascade_step(1), 2);
    const pw::Rect first{100, 100, 900, 700};
    EXPECT_EQ(cascade(first, {}, kDisplays, step), first);
    EXPECT_EQ(cascade(first, {first}, kDisplays, step), (pw::Rect{131, 131, 931, 731}));
    EXPECT_EQ(cascade(first, {first, {131, 131, 931, 731}}, kDisplays, step), (pw::Rect{162, 162, 962, 762}));
    EXPECT_EQ(cascade(first, {{114, 86, 0, 0}}, kDisplays, step), (pw::Rect{131, 131, 931, 731}));  // within step / 2
    EXPECT_EQ(cascade(first, {{115, 100, 0, 0}}, kDisplays, step), first);
    // Past the work area's edge: back to its top-left corner.
    const pw::Rect low{100, 400, 900, 1030};
    EXPECT_EQ(cascade(low, {low}, kDisplays, step), (pw::Rect{0, 0, 800, 630}));
    // 33 windows on one spot: the new one stops after 32 moves.
    std::vector<pw::Rect> stack;
    for (int i = 0; i <= 40; ++i) stack.push_back(pw::rect_at(i * step, i * step, 10, 10));
    EXPECT_EQ(cascade(pw::rect_at(0, 0, 10, 10), stack, kDisplays, step), pw::rect_at(32 * step, 32 * step, 10, 10));
}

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
}  // namespace nuvra::native::shell
