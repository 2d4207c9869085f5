#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/float16.h"
#include "support/log_capture.h"
#include "video/splat/source/source.h"

namespace nuvra::video::splat::source {
namespace {

using video::splat::ShHarmonics;
using video::splat::Splat;

Splat splat_at(float x, float y, float z, float weight = 1) {
    return Splat{.rotation = {1, 0, 0, 0}, .position = {x, y, z}, .scale = {weight, weight, weight}, .colour = {0.5f, 0.5f, 0.5f},
                 .opacity = 1};
}

std::vector<Splat> grid(std::size_t count) {
    std::vector<Splat> splats;
    for (std::size_t i = 0; i < count; ++i)
        splats.push_back(splat_at(static_cast<float>(i % 17), static_cast<float>(i / 17 % 13), static_cast<float>(i / 221), 0.01f));
    return splats;
}

PreparedSplatScene scene_of(std::vector<Splat> splats, unsigned degree = 0) {
    PreparedSplatScene scene;
    if (degree) scene.cloud.harmonics = ShHarmonics{std::vector<float>(splats.size() * ShHarmonics::stride_for(degree), 0.25f),
                                                    static_cast<std::uint8_t>(degree)};
    scene.cloud.splats = std::move(splats);
    return scene;
}

TEST(SelectMostVisible, KeepsExactlyKWithTiesToTheEarlier) {
    const std::vector<Splat> splats{splat_at(0, 0, 0, 3), splat_at(0, 0, 0, 1), splat_at(0, 0, 0, 2), splat_at(0, 0, 0, 2)};
    EXPECT_EQ(select_most_visible(splats, 2).keep, (std::vector<std::uint8_t>{1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(select_most_visible(splats, 2).threshold, 2.0f);
    EXPECT_EQ(select_most_visible(splats, 3).keep, (std::vector<std::uint8_t>{1, 0, 1, 1}));
    const std::vector<Splat> zeros(8, Splat{});
    EXPECT_EQ(select_most_visible(zeros, 5).keep, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0, 0, 0}));
}

TEST(SpatialOrder, LaysBlocksOutInBitReversedOrder) {
    EXPECT_EQ(spatial_block_sequence(5), (std::vector<std::uint64_t>{0, 4, 2, 1, 3}));
    EXPECT_EQ(spatial_block_sequence(2), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(spatial_block_sequence(1), (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(spatial_block_sequence(0).empty());

    const auto splats = grid(600);
    const SplatSpatialIndex index = build_spatial_order(splats);
    ASSERT_EQ(index.order.size(), 600u);
    EXPECT_EQ(index.block_boxes.size(), 3u);
    std::vector<std::uint32_t> sorted = index.order;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < 600; ++i) ASSERT_EQ(sorted[i], i);
    // Every block's box holds its splats.
    for (std::size_t b = 0; b < 3; ++b)
        for (std::size_t slot = b * 256; slot < std::min<std::size_t>(600, b * 256 + 256); ++slot)
            for (int a = 0; a < 3; ++a) {
                ASSERT_LE(index.block_boxes[b].min[a], splats[index.order[slot]].position[a]);
                ASSERT_GE(index.block_boxes[b].max[a], splats[index.order[slot]].position[a]);
            }
    EXPECT_EQ(build_spatial_order(grid(255)).block_boxes.size(), 1u);

    std::vector<Splat> lost(4, splat_at(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    EXPECT_EQ(build_spatial_order(lost).order, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    const std::vector<Splat> twins{splat_at(5, 5, 5), splat_at(1, 1, 1), splat_at(5, 5, 5)};
    EXPECT_EQ(build_spatial_order(twins).order, (std::vector<std::uint32_t>{1, 0, 2}));
}

const SplatOpenLimits kLimits{std::nullopt, {}, 16};  // 16 × 16 texels: 128 primitives

TEST(InstallSplatScene, InstallsWholeUpToTheLimitAndTheMostVisiblePartBeyond) {
    {
        const nuvra::test::LogCapture log;
        auto installed = install_splat_scene("a.ply", scene_of(grid(100)), kLimits, 100, {});
        ASSERT_TRUE(installed) << installed.error().text();
        EXPECT_EQ(installed->primitive_count, 100u);
        EXPECT_EQ(installed->records.size(), 100u);
        EXPECT_FALSE(log.has("larger than this GPU"));
        EXPECT_TRUE(log.has("load timing for 100 primitives, 0 MB packed at harmonics degree 0 of 0 in the file "
                            "(texture limit 16, video memory unknown): read 0.000 s"));
    }
    const nuvra::test::LogCapture log;
    auto splats = grid(101);
    splats[37].opacity = 0.0f;  // the least visible
    auto fitted = install_splat_scene("a.ply", scene_of(splats, 1), kLimits, 100, {});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->primitive_count, 100u);
    EXPECT_EQ(fitted->cloud->splats.size(), 100u);
    EXPECT_EQ(fitted->harmonic_halves.size(), 100u * 16);
    for (const Splat& s : fitted->cloud->splats) EXPECT_NE(s.opacity, 0.0f);
    EXPECT_TRUE(log.has("the scene is larger than this GPU can hold, drawing its most visible part dropped=1 kept=100"));
}

TEST(InstallSplatScene, EmptyScenesAndTheTextureLimit) {
    auto empty = install_splat_scene("empty.ply", scene_of({}), kLimits, 128, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->primitive_count, 0u);
    ASSERT_EQ(empty->records.size(), 1u);
    EXPECT_EQ(empty->records[0].colour, 0u);

    auto too_large = install_splat_scene("big.ply", scene_of(grid(129)), kLimits, 1000, {});
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind, SplatSceneError::Kind::TooLargeForGpu);
    EXPECT_EQ(too_large.error().text(), "big.ply is too large for this GPU: scene has 129 Gaussians, this GPU can hold 128");

    const SplatOpenLimits tight{1'000'000, {}, 16};
    auto no_memory = install_splat_scene("big.ply", scene_of(grid(10)), tight, 1000, {});
    ASSERT_FALSE(no_memory);
    EXPECT_EQ(no_memory.error().text(), fmt::format("big.ply is too large for this GPU: scene needs {} MB of video memory "
                                                    "without harmonics, this GPU has 1 MB free",
                                                    video::splat::splat_memory_estimate(tight, 10, 0) / 1'000'000));
}

TEST(InstallSplatScene, LowersTheHarmonicDegreeToWhatTheCardHolds) {
    const nuvra::test::LogCapture log;
    // 50 primitives at degree 3 need 300 texels, at degree 2 200: a 16 × 16 texture holds 256.
    auto installed = install_splat_scene("deg.ply", scene_of(grid(50), 3), kLimits, 128, {});
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->degree_read, 3);
    EXPECT_EQ(installed->degree_packed, 2);
    EXPECT_EQ(installed->harmonic_halves.size(), 50u * 32);
    EXPECT_EQ(half_to_float(installed->harmonic_halves[0]), 0.25f);
    EXPECT_EQ(half_to_float(installed->harmonic_halves[27]), 0.0f);
    EXPECT_TRUE(log.has("harmonics degree 3 does not fit this GPU for 50 primitives (texture limit 16, video memory "
                        "unknown), rendering at degree 2"));
    EXPECT_FALSE(installed->cloud->harmonics);

    auto scene = scene_of(grid(20), 1);
    scene.cloud.harmonics->coefficients.pop_back();
    auto mismatched = install_splat_scene("odd.ply", std::move(scene), kLimits, 128, {});
    ASSERT_TRUE(mismatched);
    EXPECT_EQ(mismatched->degree_packed, 0);
    EXPECT_TRUE(mismatched->harmonic_halves.empty());
    EXPECT_TRUE(log.has("harmonics block does not describe this cloud's 20 primitives, ignoring it"));
}

TEST(InstallSplatScene, CancelsAtOrganizeOrPack) {
    for (SplatPhase stop_at : {SplatPhase::Organize, SplatPhase::Pack}) {
        std::vector<SplatPhase> seen;
        auto result = install_splat_scene("c.ply", scene_of(grid(10)), kLimits, 128, [&](const SplatPhaseReport& report) {
            seen.push_back(report.phase);
            return report.phase == stop_at;
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "loading c.ply was canceled");
        EXPECT_EQ(seen.back(), stop_at);
    }
}

TEST(InstallSplatScene, TheProbeThreadAnswersDepthJobs) {
    // A large, opaque splat 4 units straight ahead of a camera at the origin looking along +z.
    auto installed = install_splat_scene("p.ply", scene_of({splat_at(0, 0, 4, 0.5f)}), kLimits, 128, {});
    ASSERT_TRUE(installed && installed->probe);
    probe::SplatProbeJob job{.center = {50, 50}, .view_size = {100, 100}, .radius = 4};
    job.camera.forward = {0, 0, 1};
    job.camera.up = {0, 1, 0};
    job.camera.right = {-1, 0, 0};
    const std::uint64_t serial = installed->probe->slot().post(job);
    probe::ProbeResult result;
    for (int i = 0; i < 500 && result.job_serial != serial; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        result = installed->probe->slot().result();
    }
    ASSERT_EQ(result.job_serial, serial);
    EXPECT_EQ(result.kind, probe::ProbeResult::Kind::Hit);
    EXPECT_NEAR(result.distance, 4.0f, 0.01f);  // the rays beside the centre meet it at a slant
    job.center = {-5000, 50};  // far outside the picture: nothing there
    installed->probe->slot().post(job);
    installed->probe.reset();  // stops and joins the probe thread
}

TEST(SplatMaxPrimitives, IsTheLargestCountTheBudgetAffords) {
    EXPECT_EQ(splat_max_primitives({std::nullopt, {}, 8192}), 33'554'432u);
    const SplatOpenLimits limits{1'000'000'000, {}, 8192};
    const std::uint64_t n = splat_max_primitives(limits);
    EXPECT_LT(n, 33'554'432u);
    EXPECT_LE(video::splat::splat_memory_estimate(limits, n, 0), 1'000'000'000u);
    EXPECT_GT(video::splat::splat_memory_estimate(limits, n + 1, 0), 1'000'000'000u);
}

}  // namespace
}  // namespace nuvra::video::splat::source
