// The worker's rules without its thread: the stride governor's thresholds at 60 Hz, pacing, the
// memory table and admission, uncropping and the guide picture, and the loop's result ring.
#include <gtest/gtest.h>

#include <cmath>

#include "app/render_loop/depth/hand_off.h"
#include "app/render_loop/depth/pacing.h"
#include "app/render_loop/depth/residency.h"
#include "app/render_loop/depth/uncrop.h"

namespace nuvra::app::render_loop::depth {
namespace {

// One frame of cost `e` ms recorded from stride `from` at 60 Hz, the average emptied so that the
// frame's cost is the smoothed cost.
std::uint32_t stride_after(std::uint32_t from, float e) {
    DepthTiming t;
    t.stride = from;
    record_depth_timing(t, {.inference_ms = e});
    return t.stride.load();
}

TEST(StrideGovernor, RisesWithTheFrameCostAndStepsDownLateAt60Hz) {
    struct Case {
        std::uint32_t from;
        float e;
        std::uint32_t to;
    };
    for (const Case& c : std::vector<Case>{{1, 16.0f, 1},
                                           {1, 21.0f, 2},
                                           {2, 35.0f, 3},
                                           {3, 55.0f, 4},
                                           {4, 48.0f, 4},   // not below 2.82 f (47.0 ms)
                                           {4, 46.0f, 3},
                                           {3, 31.0f, 3},   // not below 1.8 f (30 ms)
                                           {3, 29.0f, 2},
                                           {2, 16.9f, 2},   // still above one frame
                                           {2, 16.5f, 1}})
        EXPECT_EQ(stride_after(c.from, c.e), c.to) << c.from << " at " << c.e << " ms";
}

TEST(StrideGovernor, TheRateCapAndJitterRaiseTheStride) {
    DepthTiming capped;
    capped.depth_rate_cap = 10;
    capped.frame_interval_ms = 1000.0f / 60.0f;
    record_depth_timing(capped, {.inference_ms = 1});
    EXPECT_EQ(capped.stride_floor.load(), 4u);  // ceil(60 / 10.5) = 6, limited to 4
    EXPECT_EQ(capped.stride.load(), 4u);

    DepthTiming jitter;
    jitter.stride = 1;
    jitter.acquire_ms_mean = 30;  // far above 1.5 frames
    jitter.acquire_samples = 19;
    record_depth_timing(jitter, {.inference_ms = 5});
    EXPECT_EQ(jitter.stride.load(), 1u);  // fewer than 20 samples: no bump
    jitter.acquire_samples = 20;
    record_depth_timing(jitter, {.inference_ms = 5});
    EXPECT_EQ(jitter.stride.load(), 2u);
}

TEST(StrideGovernor, TheFirstFrameIsTakenAsItIsAndLaterOnesAreSmoothed) {
    DepthTiming t;
    record_depth_timing(t, {.inference_ms = 20, .normalize_ms = 5});
    EXPECT_FLOAT_EQ(t.frame_ms_avg.load(), 25.0f);
    record_depth_timing(t, {.inference_ms = 10});
    EXPECT_FLOAT_EQ(t.frame_ms_avg.load(), 0.2f * 10 + 0.8f * 25);
    EXPECT_EQ(t.inference_us_total.load(), 30000u);
}

TEST(Pacing, AShortFrameIsHeldToTheMinimum) {
    DepthTiming t;
    t.min_frame_ms = 50;
    float slept = 0;
    const Sleeper clock = [&](float ms) { return slept = ms; };
    EXPECT_FLOAT_EQ(pace_depth_frame(t, {.inference_ms = 20, .normalize_ms = 5}, clock).inference_ms, 45.0f);
    EXPECT_FLOAT_EQ(slept, 25.0f);
    slept = 0;
    EXPECT_FLOAT_EQ(pace_depth_frame(t, {.inference_ms = 60}, clock).inference_ms, 60.0f);
    EXPECT_FLOAT_EQ(slept, 0.0f);
    EXPECT_FLOAT_EQ(apply_simulated_inference_time(100, {.inference_ms = 30}, clock).inference_ms, 100.0f);
}

TEST(Residency, TheMemoryTableAndAdmission) {
    EXPECT_EQ(depth_model_vram_estimate("lotus-depth-d", 512), std::optional<std::uint64_t>(3352821758ull));
    EXPECT_FALSE(depth_model_vram_estimate("da-v2-small-fp16", 256));
    EXPECT_FALSE(depth_model_vram_estimate("belmara-fp16", 518));

    // da-v2-base-fp16 at 518: 456 MiB measured, about 570 MiB with its headroom.
    const ResidencyDevice card{.query = [] { return std::optional(MemoryFigures{.budget = 6000ull << 20, .current_usage = 5200ull << 20}); }};
    std::pair<std::uint64_t, std::uint64_t> mib;
    const auto refused = choose_depth_residency(card, 2, 518, 0, &mib);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, nuvra::depth::DepthErrorKind::OutOfVideoMemory);
    EXPECT_EQ(mib.first, 569u);  // the headroom is taken of whole hundredths
    EXPECT_EQ(mib.second, 800u);
    EXPECT_TRUE(choose_depth_residency(card, 2, 518, 300ull << 20));   // 1100 MiB free
    EXPECT_TRUE(choose_depth_residency(ResidencyDevice{}, 2, 518, 0));  // no figures: admitted
}

ResidentEstimator entry(std::size_t row, std::uint32_t size) {
    ResidentEstimator e{.row = row};
    e.resize_buffers(size);
    return e;
}

TEST(Residency, EvictionReuseAndOverBudget) {
    const ResidencyDevice plenty{.query = [] { return std::optional(MemoryFigures{.budget = 16000ull << 20, .current_usage = 1000ull << 20}); }};
    EstimatorCache cache;
    cache.push_back(entry(0, 518));
    cache.push_back(entry(2, 518));
    // Room for the new one: only the least recently used goes.
    make_room_for(cache, plenty, 5, 518);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].row, 0u);
    // Without figures every estimator goes before a build.
    make_room_for(cache, ResidencyDevice{}, 5, 518);
    EXPECT_TRUE(cache.empty());

    cache.push_back(entry(0, 518));
    cache.push_back(entry(5, 252));
    EXPECT_EQ(find_resident_estimator(cache, 0, 518), std::optional<std::size_t>(0));
    EXPECT_FALSE(find_resident_estimator(cache, 0, 252));                                // a fixed-size model
    EXPECT_EQ(find_resident_estimator(cache, 5, 1036), std::optional<std::size_t>(1));  // a free-size model

    const ResidencyDevice over{.query = [] { return std::optional(MemoryFigures{.budget = 100, .current_usage = 200}); }};
    EXPECT_TRUE(close_for_budget(cache, over));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(close_for_budget(cache, over));  // one estimator stays
}

TEST(Uncrop, TheWholeRegionPassesThroughAndOtherRegionsStretch) {
    const std::vector<std::uint8_t> plane{0, 100, 200, 255};
    EXPECT_EQ(*uncrop_depth_u8(plane, 2, {}), plane);
    EXPECT_EQ(uncrop_plane_u8(plane, 3, {0.5f, 0, 0.5f, 1}), plane);  // not 3 x 3: unchanged
    // The right half's samples stretched over the whole width: the left column repeats the
    // region's edge, the right one lies halfway between the region's two columns.
    const auto right = uncrop_plane_u8(plane, 2, {0.5f, 0, 0.5f, 1});
    EXPECT_EQ(right, (std::vector<std::uint8_t>{0, 50, 200, 228}));
    const std::vector<float> input{0.0f, 2.67f, -2.67f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto guide = guide_picture_from_input(input, 2, 2, {});
    ASSERT_TRUE(guide);
    EXPECT_EQ((*guide)[0], 128);
    EXPECT_EQ((*guide)[4], 255);
    EXPECT_EQ((*guide)[8], 0);
    EXPECT_EQ((*guide)[3], 255);
    EXPECT_FALSE(guide_picture_from_input(input, 2, 4, {}));  // another estimator size
}

DepthResult result_at(std::int64_t pts, std::uint64_t generation = 1) {
    return DepthResult{.size = 1, .generation = generation, .presentation_time = pts};
}

TEST(HandOff, TheShownPictureTakesTheNewestResultNotAfterIt) {
    DepthHandOff ring;
    for (std::int64_t pts : {10'000'000, 10'400'000, 10'800'000}) ring.push(result_at(pts), 1);
    const DepthResult* picked = ring.swap(10'500'000);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->presentation_time, 10'400'000);
    EXPECT_FALSE(ring.swap(10'500'000));  // the same result stays in use
    picked = ring.swap(9'000'000);        // every result is newer: the oldest
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->presentation_time, 10'000'000);

    EXPECT_FALSE(ring.push(result_at(1, 0), 1));  // an older generation
    for (std::int64_t pts = 0; pts < 9; ++pts) ring.push(result_at(20'000'000 + pts), 1);
    EXPECT_EQ(ring.size(), DepthHandOff::kCapacity);
    ring.scene_cut(20'000'005);
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_FALSE(ring.push(result_at(20'000'001), 1));  // before the cut
    ring.follow_generation(2);
    EXPECT_EQ(ring.size(), 0u);
}

}  // namespace
}  // namespace nuvra::app::render_loop::depth
