#include "subtitle/bluray3d/bluray3d.h"
#include "subtitle/clearance/clearance.h"
#include "subtitle/timeline/timeline.h"

#include <gtest/gtest.h>

#include <array>

namespace nuvra::subtitle {
namespace {

using clearance::ClearanceInput;
using clearance::ClearanceState;
using clearance::ClockTime;

ClearanceInput probe(float behind, float base, std::uint64_t secs, std::uint32_t nanos = 0) {
    return ClearanceInput{{secs, nanos}, true, behind, true, true, 0.05f, base, 1920};
}

TEST(Clearance, NeededDepth) {
    ClearanceState st;
    EXPECT_NEAR(measure_cue_clearance(st, probe(0.9f, 0.01f, 1)), 0.03f, 1e-6);  // picture 0.04, capped
    ClearanceState screen;
    EXPECT_FLOAT_EQ(measure_cue_clearance(screen, probe(0.5f, 0.01f, 1)), 0.01f);
    ClearanceState behind_screen;
    EXPECT_FLOAT_EQ(measure_cue_clearance(behind_screen, probe(0.9f, -0.05f, 1)), -0.03f);
    ClearanceState off;
    ClearanceInput disabled = probe(0.9f, 0.02f, 1);
    disabled.enabled = false;
    EXPECT_FLOAT_EQ(measure_cue_clearance(off, disabled), 0.02f);
    EXPECT_FALSE(off.has_held);
}

TEST(Clearance, HeldDepthOnlyGrowsAfterSettling) {
    ClearanceState st;
    measure_cue_clearance(st, probe(0.9f, 0.0f, 1));
    EXPECT_NEAR(st.held, 0.03f, 1e-6);
    st.settle_until = {0, 0};
    measure_cue_clearance(st, probe(0.5f, 0.0f, 2));
    EXPECT_NEAR(st.held, 0.03f, 1e-6);  // a lower measurement does not lower it
    st.settle_until = {10, 0};
    measure_cue_clearance(st, probe(0.5f, 0.0f, 3));
    EXPECT_FLOAT_EQ(st.held, 0.0f);  // within the settle time it follows
}

TEST(Clearance, EasesAtBoundedRate) {
    ClearanceState st;
    st.settle_until = {100, 0};
    EXPECT_FLOAT_EQ(measure_cue_clearance(st, probe(0.5f, 0.0f, 1)), 0.0f);
    const float after = measure_cue_clearance(st, probe(0.9f, 0.0f, 1, 100'000'000));
    EXPECT_NEAR(after, 0.006f, 1e-6);  // 0.06 per second for 0.1 s
    // A change of base jumps at once.
    EXPECT_FLOAT_EQ(measure_cue_clearance(st, probe(0.5f, 0.02f, 1, 200'000'000)), 0.02f);
    // A clock that goes back gives no step.
    const float held = measure_cue_clearance(st, probe(0.9f, 0.02f, 0));
    EXPECT_FLOAT_EQ(held, 0.02f);
}

TEST(Timeline, SpansOutsideRanges) {
    using timeline::Span;
    using namespace media_time_literals;
    struct Case {
        std::vector<Span> ranges;
        Span span;
        bool kept;
    } cases[] = {
        {{}, {10_ticks, 20_ticks}, true},
        {{{20_ticks, 30_ticks}}, {10_ticks, 20_ticks}, true},
        {{{19_ticks, 30_ticks}}, {10_ticks, 20_ticks}, false},
        {{{0_ticks, 5_ticks}, {25_ticks, 30_ticks}}, {10_ticks, 20_ticks}, true},
        {{{25_ticks, 30_ticks}, {0_ticks, 5_ticks}, {5_ticks, 11_ticks}}, {10_ticks, 20_ticks}, false},
        {{{10_ticks, 20_ticks}}, {15_ticks, 15_ticks}, false},
        {{{15_ticks, 20_ticks}}, {15_ticks, 15_ticks}, true},
    };
    for (const Case& c : cases) {
        const auto kept = timeline::spans_outside_ranges({c.span}, c.ranges);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.span.first.count() << "-" << c.span.second.count();
    }
    EXPECT_TRUE(timeline::spans_outside_ranges({}, {{1_ticks, 2_ticks}}).empty());
    const std::vector<Span> spans = {{5_ticks, 6_ticks}, {1_ticks, 2_ticks}, {40_ticks, 50_ticks}};
    EXPECT_EQ(timeline::spans_outside_ranges(spans, {{30_ticks, 45_ticks}}),
              (std::vector<Span>{{5_ticks, 6_ticks}, {1_ticks, 2_ticks}}));
}

TEST(PlanesFile, Text) {
    std::string out;
    const std::array<std::int8_t, 6> offsets = {5, 5, 5, -3, -3, 5};
    bluray3d::format_planes_json(out, 1, offsets);
    EXPECT_EQ(out,
              "{\n  \"format\": \"planeloom-planes\",\n  \"version\": 1,\n  \"frame_rate\": 1,\n"
              "  \"drop_frame\": false,\n  \"num_frames\": 6,\n  \"planes_details\": {\n    \"0\": {\n"
              "      \"plane_id\": 0,\n      \"guid\": \"4e757672612d7375627469746c650000\",\n"
              "      \"start_timecode\": 0,\n      \"reserved\": \"00000000\",\n      \"frame_rate\": 1,\n"
              "      \"drop_frame\": false,\n      \"num_frames\": 6,\n      \"segments\": [\n"
              "        { \"start_frame\": 0, \"end_frame\": 2, \"depth\": 5 },\n"
              "        { \"start_frame\": 3, \"end_frame\": 4, \"depth\": -3 },\n"
              "        { \"start_frame\": 5, \"end_frame\": 5, \"depth\": 5 }\n"
              "      ]\n    }\n  }\n}\n");
    std::string empty;
    bluray3d::format_planes_json(empty, 7, {});
    EXPECT_NE(empty.find("\"segments\": [\n\n      ]"), std::string::npos);
    std::string extremes;
    const std::array<std::int8_t, 2> ends = {-127, 127};
    bluray3d::format_planes_json(extremes, 3, ends);
    EXPECT_NE(extremes.find("\"depth\": -127"), std::string::npos);
    EXPECT_NE(extremes.find("\"depth\": 127"), std::string::npos);
}

}  // namespace
}  // namespace nuvra::subtitle
