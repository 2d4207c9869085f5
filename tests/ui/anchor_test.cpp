#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "ui/anchor.h"
#include "ui/draw.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records `name` over a visible button of the frame, as widgets do.
void record(UiContext& ctx, std::string_view name, Rect rect) {
    if (ctx.anchors.output_path) anchor_record(ctx.anchors, name, ctx_screen_rect(ctx, rect));
}

TEST(UiAnchors, RepeatedNamesAreNumberedWithinAFrame) {
    test::TempDir dir;
    const auto file = dir.path() / "anchors.json";
    UiContext ctx;
    ctx.anchors.output_path = file;
    begin(ctx);
    record(ctx, "x", {1, 2, 3, 4});
    record(ctx, "x", {5, 6, 7, 8});
    record(ctx, "x", {9, 10, 11, 12});
    record(ctx, "a", {0, 0, 1.5f, 2});
    record(ctx, "hidden", {-100, -100, 10, 10});  // nothing visible: not recorded
    begin(ctx, 16);
    EXPECT_EQ(read(file),
              R"({"a":{"rect":[0,0,1.5,2]},"x":{"rect":[1,2,3,4]},"x#2":{"rect":[5,6,7,8]},"x#3":{"rect":[9,10,11,12]}})");

    // The next frame starts again at the bare name; the same anchors leave the file alone.
    record(ctx, "x", {1, 2, 3, 4});
    record(ctx, "x", {5, 6, 7, 8});
    record(ctx, "x", {9, 10, 11, 12});
    record(ctx, "a", {0, 0, 1.5f, 2});
    std::filesystem::remove(file);
    begin(ctx, 32);
    EXPECT_FALSE(std::filesystem::exists(file)) << "an unchanged frame wrote the file";

    record(ctx, "x", {1, 2, 3, 4});
    begin(ctx, 48);
    EXPECT_EQ(read(file), R"({"x":{"rect":[1,2,3,4]}})");
    begin(ctx, 64);
    EXPECT_EQ(read(file), "{}");
}

TEST(UiAnchors, SliderFactsAndNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<AnchorEntry> anchors = {
        {"s", SliderFacts{.x0 = 10, .x1 = 0.1f, .min = -1, .max = 1e20f, .value = nan}, {1, 2, 3, 4}},
        {"q\"", std::nullopt, {0.25f, 2, 3, std::numeric_limits<float>::infinity()}},
    };
    EXPECT_EQ(anchors_json(anchors),
              R"({"q\"":{"rect":[0.25,2,3,null]},)"
              R"("s":{"rect":[1,2,3,4],"slider":{"max":1.0000000200408773e+20,"min":-1,"value":null,"x0":10,)"
              R"("x1":0.10000000149011612}}})");
}

TEST(UiAnchors, NothingWithoutAnOutputPath) {
    UiContext ctx;
    begin(ctx);
    anchor_record(ctx.anchors, "x", {0, 0, 10, 10});
    EXPECT_TRUE(ctx.anchors.anchors.empty());
    EXPECT_TRUE(ctx.anchors.name_counts.empty());
}

TEST(UiAnchors, FailedWriteIsRetriedAtTheNextFrame) {
    test::TempDir dir;
    const auto folder = dir.path() / "later";
    UiContext ctx;
    ctx.anchors.output_path = folder / "anchors.json";
    begin(ctx);
    record(ctx, "x", {1, 2, 3, 4});
    begin(ctx, 16);  // the folder does not exist yet
    EXPECT_TRUE(ctx.anchors.has_warned);
    EXPECT_TRUE(ctx.anchors.last_written.empty());
    std::filesystem::create_directory(folder);
    record(ctx, "x", {1, 2, 3, 4});
    begin(ctx, 32);
    EXPECT_EQ(read(folder / "anchors.json"), R"({"x":{"rect":[1,2,3,4]}})");
}

}  // namespace
}  // namespace nuvra::ui
