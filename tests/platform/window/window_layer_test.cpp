// The window layer's pure parts: display rectangles, EDID blocks, the resource database, and the
// message port's posting and closing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>

#include "platform/window/displays.h"
#include "platform/window/internal/x11.h"
#include "platform/window/outputs.h"
#include "platform/window/window.h"

namespace nuvra::platform::window {
namespace {

DisplayInfo display(int index, Rect bounds, Rect work) {
    return {.index = index, .name = "D" + std::to_string(index), .bounds = bounds, .work_area = work};
}

TEST(Displays, ARectangleBelongsToTheDisplayItCoversMost) {
    const std::vector<DisplayInfo> displays{display(0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                                            display(1, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080})};
    EXPECT_EQ(display_for_rect(displays, {1800, 100, 2200, 400}, false)->index, 1);  // 280 of 400 on the second
    EXPECT_EQ(display_for_rect(displays, {5000, 0, 5100, 100}, false), nullptr);
    EXPECT_EQ(display_for_rect(displays, {5000, 0, 5100, 100}, true)->index, 1);      // nearest
    EXPECT_EQ(display_for_rect(displays, {-500, -500, -400, -400}, true)->index, 0);
}

TEST(Displays, VisibleMeansAtLeast120By40PixelsInTheWorkArea) {
    const DisplayInfo d = display(0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    EXPECT_TRUE(is_visible_on(rect_at(1800, 0, 500, 500), d));   // 120 wide inside
    EXPECT_FALSE(is_visible_on(rect_at(1801, 0, 500, 500), d));  // 119
    EXPECT_TRUE(is_visible_on(rect_at(0, 1000, 500, 500), d));   // 40 high inside the work area
    EXPECT_FALSE(is_visible_on(rect_at(0, 1001, 500, 500), d));  // the panel below does not count
    EXPECT_EQ(rect_at(2147483600, 0, 100, 10).right, 2147483647);  // saturates
}

std::vector<std::uint8_t> edid_block(std::uint16_t maker, std::uint16_t product, const char* name) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    edid[8] = static_cast<std::uint8_t>(maker >> 8);
    edid[9] = static_cast<std::uint8_t>(maker);
    edid[10] = static_cast<std::uint8_t>(product);
    edid[11] = static_cast<std::uint8_t>(product >> 8);
    edid[12] = 0x78;
    edid[13] = 0x56;
    edid[72 + 3] = 0xFC;  // the second descriptor names the monitor
    std::string text = std::string(name) + "\n";
    std::copy(text.begin(), text.end(), edid.begin() + 72 + 5);
    return edid;
}

TEST(Edid, MakerProductAndNameAreRead) {
    // "GSM" = 7, 19, 13 in five bits each.
    const auto facts = read_edid(edid_block((7 << 10) | (19 << 5) | 13, 0x5B08, "LG ULTRAFINE"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->manufacturer, "GSM");
    EXPECT_EQ(facts->product_code, 0x5B08);
    EXPECT_EQ(facts->serial, 0x5678u);
    EXPECT_EQ(facts->monitor_name, "LG ULTRAFINE");
    // The id bytes as a monitor sends them: 10 AC is Dell.
    EXPECT_EQ(read_edid(edid_block(0x10AC, 0xA0C5, "DELL U2415"))->manufacturer, "DEL");
    // A letter of 0 or above 26: neither maker nor product.
    const auto unreadable = read_edid(edid_block((27 << 10) | (1 << 5) | 1, 0x1234, "X"));
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->manufacturer);
    EXPECT_FALSE(unreadable->product_code);
    EXPECT_FALSE(read_edid(std::vector<std::uint8_t>(128, 0)));  // no header
    EXPECT_FALSE(read_edid({}));
}

TEST(DesktopSettings, ResourceValuesAreFoundByTheirWholeName) {
    const std::string database = "Xft.antialias:\t1\nXft.dpi:\t144\nXcursor.size:  48 \n";
    EXPECT_EQ(internal::x11::resource_value(database, "Xft.dpi"), "144");
    EXPECT_EQ(internal::x11::resource_value(database, "Xcursor.size"), "48");
    EXPECT_FALSE(internal::x11::resource_value(database, "Xft"));
    EXPECT_FALSE(internal::x11::resource_value("", "Xft.dpi"));
}

TEST(MessagePort, PostsWakeTheLoopUntilThePortCloses) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const Uint32 wake = SDL_RegisterEvents(1);
    MessagePort port(wake);
    std::thread poster([&] { EXPECT_TRUE(port.post({.id = WM_APP + 3, .wparam = 7})); });
    poster.join();
    SDL_Event event;
    ASSERT_EQ(SDL_WaitEventTimeout(&event, 1000), 1);
    EXPECT_EQ(event.type, wake);
    const auto item = port.take();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->message.id, WM_APP + 3);
    EXPECT_EQ(item->message.wparam, 7u);
    bool ran = false;
    EXPECT_TRUE(port.post_task([&] { ran = true; }));
    port.take()->task();
    EXPECT_TRUE(ran);
    port.close();
    EXPECT_FALSE(port.post({.id = WM_CLOSE}));
    EXPECT_FALSE(port.take());
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace nuvra::platform::window
