// The splat chunk operations: the packed GPU record's rounding rules, node and column lookups,
// the percentile extent and the two report texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "video/splat/chunks/chunks.h"

namespace nuvra::video::splat::chunks {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

GpuSplat pack(const Splat& s) {
    const std::uint32_t order[] = {0};
    return pack_splat_payload(std::span(&s, 1), order, 0, 1).at(0);
}

TEST(SplatPayload, OpacityNeverDropsBelowOneEightBitStep) {
    struct Case {
        float opacity;
        std::uint16_t bits;
    };
    for (const Case& c : {Case{1.0f / 255.0f, 0x1C05}, Case{0.5f, 0x3800}, Case{1e6f, 0x7BFF}, Case{kNaN, 0x7BFF},
                          Case{-0.5f, 0xB800}}) {
        Splat s;
        s.opacity = c.opacity;
        EXPECT_EQ(pack(s).opacity, c.bits) << c.opacity;
    }
}

TEST(SplatPayload, ScalesRotationsAndColoursFollowTheirRules) {
    Splat s;
    s.position = {1.5f, -2.0f, 3.25f};
    s.scale = {kInf, 70'000.0f, -70'000.0f};
    s.rotation = {1.0f, -1.0f, 2.0f, kNaN};
    s.colour = {0.5f, 1.2f, -0.3f};
    const GpuSplat g = pack(s);
    EXPECT_EQ(g.position, s.position);
    EXPECT_EQ(g.scale, (std::array<std::uint16_t, 3>{0x0000, 0x7BFF, 0xFBFF}));
    EXPECT_EQ(g.rotation01, 0x8001'7FFFu);  // 32767, then -32767
    EXPECT_EQ(g.rotation23, 0x0000'7FFFu);  // 2.0 clamps to 32767, NaN gives 0
    EXPECT_EQ(g.colour, 0x00'00'FF'80u);    // 128, 255, 0
    s.colour = {kNaN, 0, 1};
    EXPECT_EQ(pack(s).colour, 0x00'FF'00'00u);
}

TEST(SplatPayload, TheFannedPayloadKeepsTheDrawOrder) {
    constexpr std::uint32_t count = 4096 * 4 + 11;
    std::vector<Splat> splats(count);
    for (std::uint32_t i = 0; i < count; ++i) splats[i].position = {static_cast<float>(i), 0, 0};
    std::vector<std::uint32_t> order(count);
    std::iota(order.rbegin(), order.rend(), 0u);  // back to front
    const auto payload = pack_draw_order(splats, order);
    ASSERT_EQ(payload.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(payload[i].position[0], static_cast<float>(order[i])) << i;
    const std::uint32_t broken[] = {count};
    EXPECT_THROW(pack_splat_payload(splats, broken, 0, 1), std::out_of_range);
    EXPECT_TRUE(pack_splat_payload(splats, order, 5, 5).empty());
}

PshtNode node(std::string name, std::vector<PshtNode> children = {}, std::vector<std::uint8_t> data = {}) {
    return PshtNode{std::move(name), std::move(children), std::move(data)};
}

TEST(PshtLookups, PathsTakeTheFirstChildOfEachName) {
    const PshtNode root = node("root", {node("a", {node("b", {}, {1})}), node("a", {node("b", {}, {2})}), node("", {node("x")})});
    ASSERT_NE(find_node_by_path(root, "a/b"), nullptr);
    EXPECT_EQ(find_node_by_path(root, "a/b")->data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(find_node_by_path(root, "a/c"), nullptr);
    EXPECT_NE(find_node_by_path(root, "/x"), nullptr);  // an empty piece names a child with an empty name
    EXPECT_EQ(find_node_by_path(root, "a/b/"), nullptr);
}

TEST(PshtLookups, ColumnsResolveAliasesOnceAndWalkDottedNames) {
    const PshtNode children = node("children", {
        node("opacity", {node("data", {}, {9, 9})}),
        node("rotation", {node("children", {node("w", {node("data", {}, {4, 4, 4, 4})})})}),
    });
    PointTableIndex table{{{"rot_w", "rotation.w"}, {"second", "rot_w"}}, &children};
    const auto w = column_data(table, "rotation.w");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), 4u);
    const auto aliased = column_data(table, "rot_w");
    ASSERT_TRUE(aliased);
    EXPECT_EQ(aliased->data(), w->data());
    EXPECT_FALSE(column_data(table, "second"));  // an alias of an alias is not followed
    EXPECT_EQ(column_data(table, "opacity")->size(), 2u);
    EXPECT_FALSE(column_data(table, "missing"));
}

TEST(PercentileExtent, SpansTheFifthToTheNinetyFifthPercentile) {
    auto extent = [](std::vector<float> values) {
        std::vector<std::array<float, 3>> points;
        for (float v : values) points.push_back({0, v, 0});
        return axis_percentile_extent(points, 1);
    };
    EXPECT_EQ(extent({7.0f}), std::pair(7.0f, 7.0f));
    std::vector<float> twenty(20), twenty_one(21), hundred(100);
    std::iota(twenty.rbegin(), twenty.rend(), 0.0f);
    std::iota(twenty_one.begin(), twenty_one.end(), 0.0f);
    std::iota(hundred.rbegin(), hundred.rend(), 0.0f);
    EXPECT_EQ(extent(twenty), std::pair(0.0f, 19.0f));
    EXPECT_EQ(extent(twenty_one), std::pair(1.0f, 19.0f));
    EXPECT_EQ(extent(hundred), std::pair(4.0f, 95.0f));
    const auto signed_zero = extent({0.0f, -0.0f});
    EXPECT_TRUE(std::signbit(signed_zero.first));
    EXPECT_FALSE(std::signbit(signed_zero.second));
}

TEST(OpeningTexts, TimingAndCapacityNotes) {
    EXPECT_EQ(format_opening_timing({.read = std::chrono::milliseconds(1500)}),
              "read 1.500 s, parse 0.000 s, bounds 0.000 s, compact 0.000 s, order 0.000 s, pack 0.000 s, total 1.500 s");
    EXPECT_EQ(to_string(GpuCapacityNote{16384, 2'500'000'000ull}), "texture limit 16384, 2500 MB of video memory free");
    EXPECT_EQ(to_string(GpuCapacityNote{8192, 999'999ull}), "texture limit 8192, 0 MB of video memory free");
    EXPECT_EQ(to_string(GpuCapacityNote{8192, std::nullopt}), "texture limit 8192, video memory unknown");
}

}  // namespace
}  // namespace nuvra::video::splat::chunks
