#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "core/float16.h"
#include "support/log_capture.h"
#include "video/splat/bands/bands.h"
#include "video/splat/cloud/cloud.h"
#include "video/splat/payload/payload.h"
#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat {
namespace {

std::vector<float> iota_block(std::size_t count, float start) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = start + static_cast<float>(i);
    return v;
}

TEST(MergePartHarmonics, JoinsPartsOfOneDegreeAndDropsTheRest) {
    const auto a = iota_block(10 * 48, 0), b = iota_block(5 * 48, 1000);
    const HarmonicsPart two[] = {{10, 3, a}, {5, 3, b}};
    const auto merged = merge_part_harmonics(two, 15);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->degree, 3);
    ASSERT_EQ(merged->coefficients.size(), 15u * 48);
    EXPECT_EQ(merged->coefficients[0], 0.0f);
    EXPECT_EQ(merged->coefficients[10 * 48], 1000.0f);

    const auto one = iota_block(5 * 12, 0);
    {
        const nuvra::test::LogCapture log;
        const HarmonicsPart mixed[] = {{10, 3, a}, {5, 1, one}};
        EXPECT_FALSE(merge_part_harmonics(mixed, 15));
        EXPECT_TRUE(log.has("a scene mixes harmonic degrees across its parts, dropping the bands"));
    }
    {
        const nuvra::test::LogCapture log;
        const HarmonicsPart without[] = {{10, 3, a}, {5, 0, {}}};
        EXPECT_FALSE(merge_part_harmonics(without, 15));
        EXPECT_FALSE(log.has("mixes"));
    }
    const auto short_block = iota_block(4 * 27 - 1, 0);
    const HarmonicsPart single[] = {{4, 2, short_block}};
    EXPECT_FALSE(merge_part_harmonics(single, 4));
    EXPECT_FALSE(merge_part_harmonics({}, 0));
}

TEST(ShHarmonicsRetain, KeepsFlaggedBlocksInOrder) {
    ShHarmonics h{iota_block(3 * 12, 0), 1};
    const std::uint8_t keep[] = {1, 0, 1};
    h.retain_primitives(keep);
    ASSERT_EQ(h.coefficients.size(), 24u);
    EXPECT_EQ(h.coefficients[0], 0.0f);
    EXPECT_EQ(h.coefficients[12], 24.0f);
    ShHarmonics all{iota_block(3 * 12, 0), 1};
    const std::uint8_t ones[] = {1, 1, 1}, zeros[] = {0, 0, 0};
    all.retain_primitives(ones);
    EXPECT_EQ(all.coefficients, iota_block(36, 0));
    all.retain_primitives(zeros);
    EXPECT_TRUE(all.coefficients.empty());
}

TEST(VisibilityWeight, IsTheMeanRadiusTimesOpacity) {
    Splat s{};
    s.scale = {2, 2, 2};
    s.opacity = 0.5f;
    EXPECT_FLOAT_EQ(visibility_weight(s), 1.0f);
    s.scale[1] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(visibility_weight(s), 0.0f);
    s.scale = {2, 2, 2};
    s.opacity = 0;
    EXPECT_EQ(visibility_weight(s), 0.0f);
    const std::vector<Splat> splats(5, Splat{.scale = {1, 1, 1}, .opacity = 1});
    EXPECT_EQ(visibility_weights(splats, {1, 4}).size(), 3u);
    EXPECT_TRUE(visibility_weights(splats, {4, 1}).empty());
    const std::array<float, 3> positions[] = {{3, 4, 0}, {0, 0, 0}};
    EXPECT_EQ(distances_from_point(positions, {0, 0, 0}, {0, 2}), (std::vector<float>{5, 0}));
}

// Evaluates one channel run (16 coefficients of degree 3) at a direction.
double evaluate(std::span<const float> run, double x, double y, double z) {
    const auto basis = sh_basis(x, y, z);
    double sum = 0;
    for (std::size_t i = 0; i < run.size(); ++i) sum += basis[i] * run[i];
    return sum;
}

Rotation3 rotation_about(double ax, double ay, double az, double angle) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {t * ax * ax + c,      t * ax * ay - s * az, t * ax * az + s * ay,
            t * ax * ay + s * az, t * ay * ay + c,      t * ay * az - s * ax,
            t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c};
}

ShHarmonics random_block(unsigned degree, std::size_t primitives) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1, 1);
    ShHarmonics h;
    h.degree = static_cast<std::uint8_t>(degree);
    h.coefficients.resize(primitives * ShHarmonics::stride_for(degree));
    for (float& c : h.coefficients) c = value(random);
    return h;
}

TEST(BandRotation, IdentityLeavesTheHarmonicsUnchanged) {
    const ShHarmonics original = random_block(3, 10);
    ShHarmonics rotated = original;
    rotate_harmonics(rotated, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    for (std::size_t i = 0; i < original.coefficients.size(); ++i)
        ASSERT_NEAR(rotated.coefficients[i], original.coefficients[i], 1e-6f) << i;
    std::vector<BandMatrix> bands;
    rotate_sh_bands({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, bands);
    for (std::size_t i = 0; i < 7; ++i)
        for (std::size_t j = 0; j < 7; ++j) EXPECT_NEAR(bands[0][i * 7 + j], i == j ? 1.0 : 0.0, 1e-12);
    ShHarmonics empty{{}, 2};
    rotate_harmonics(empty, rotation_about(1, 2, 3, 1));
    EXPECT_TRUE(empty.coefficients.empty());
}

TEST(BandRotation, TurnsTheColourWithTheScene) {
    // Enough primitives for several fan-out chunks: the result must not depend on the chunking.
    const ShHarmonics original = random_block(3, 5000);
    const Rotation3 r = rotation_about(0.3, -1.0, 0.5, 1.1);
    ShHarmonics rotated = original;
    rotate_harmonics(rotated, r);
    const double dirs[][3] = {{0, 0, 1}, {0.6, 0.8, 0}, {-0.48, 0.6, 0.64}, {0.2, -0.3, 0.932738}};
    for (std::size_t run : {0u, 1u, 2u, 3u * 4999 + 2}) {
        const std::span<const float> before(original.coefficients.data() + run * 16, 16);
        const std::span<const float> after(rotated.coefficients.data() + run * 16, 16);
        for (const auto& d : dirs) {
            // f'(d) = f(Rᵀ d)
            const double ex = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
            const double ey = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
            const double ez = r[2] * d[0] + r[5] * d[1] + r[8] * d[2];
            EXPECT_NEAR(evaluate(after, d[0], d[1], d[2]), evaluate(before, ex, ey, ez), 1e-4) << run;
        }
    }
    // Turning back by the transpose restores the block.
    ShHarmonics back = rotated;
    rotate_harmonics(back, {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]});
    for (std::size_t i = 0; i < original.coefficients.size(); ++i)
        ASSERT_NEAR(back.coefficients[i], original.coefficients[i], 1e-5f) << i;
}

TEST(BandRotation, HalfTurnAboutYFlipsSignsAndDegreeOneTouchesOnlyItsBand) {
    const ShHarmonics original = random_block(1, 4);
    ShHarmonics rotated = original;
    rotate_harmonics(rotated, {-1, 0, 0, 0, 1, 0, 0, 0, -1});
    const float signs[4] = {1, 1, -1, -1};  // Y0 and Y1 (y) stay, Y2 (z) and Y3 (x) flip
    for (std::size_t i = 0; i < original.coefficients.size(); ++i)
        EXPECT_NEAR(rotated.coefficients[i], signs[i % 4] * original.coefficients[i], 1e-6f) << i;
}

TEST(GpuPayload, PacksRecordsAndHarmonicBlocks) {
    auto record = [](Splat s) { return chunks::pack_splat_payload(std::span(&s, 1), std::array<std::uint32_t, 1>{0}, 0, 1)[0]; };
    Splat s{.rotation = {1, -1, std::numeric_limits<float>::quiet_NaN(), 0}, .scale = {std::numeric_limits<float>::infinity(), 70'000, 1},
            .colour = {1, 0.5f, -0.2f}, .opacity = 0.004f};
    const auto r = record(s);
    EXPECT_GE(half_to_float(r.opacity), 0.003921569f);
    EXPECT_EQ(r.scale[0], 0);
    EXPECT_EQ(half_to_float(r.scale[1]), 65504.0f);
    EXPECT_EQ(r.rotation01, 0x8001'7FFFu);  // 32767 low, -32767 high
    EXPECT_EQ(r.rotation23, 0u);
    EXPECT_EQ(r.colour, 255u | 128u << 8);
    s.opacity = 1e9f;
    EXPECT_EQ(half_to_float(record(s).opacity), 65504.0f);

    // A degree-3 block packed at degree 1: 0–3 of red, green and blue, then four zero halves.
    ShHarmonics h{iota_block(2 * 48, 0), 3};
    std::vector<std::uint16_t> out(2 * 16, 0);
    const std::uint32_t order[] = {1, 0};
    pack_harmonic_blocks(16, h, order, 16, 4, out, 0);
    const float expected[] = {48, 49, 50, 51, 64, 65, 66, 67, 80, 81, 82, 83, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(half_to_float(out[i]), expected[i]) << i;
    EXPECT_EQ(half_to_float(out[16]), 0.0f);
}

TEST(GpuPayload, TextureBytesAndTheMemoryEstimate) {
    EXPECT_EQ(texture_bytes(1, 2, 16'384, {}), 33'554'432u);
    EXPECT_EQ(texture_bytes(0, 2, 16'384, {}), 33'554'432u);
    EXPECT_EQ(texture_bytes(3, 2, 4, [](std::uint32_t w, std::uint32_t h) { return std::optional<std::uint64_t>(w * h * 100); }),
              800u);
    EXPECT_EQ(texture_bytes(~0ull, 6, 1, {}), ~0ull);
    const SplatOpenLimits limits{std::nullopt, {}, 8'192};
    std::uint64_t previous = 0;
    for (std::uint64_t n : {0ull, 1ull, 1000ull, 1'000'000ull, 40'000'000ull}) {
        for (unsigned degree = 0; degree <= 3; ++degree) {
            const std::uint64_t bytes = splat_memory_estimate(limits, n, degree);
            if (degree == 0) {
                EXPECT_GE(bytes, previous) << n;
                previous = bytes;
            }
            if (degree > 0) {
                EXPECT_GE(bytes, splat_memory_estimate(limits, n, degree - 1)) << n;
            }
        }
    }
    EXPECT_EQ(splat_texture_capacity(8'192), 33'554'432u);
    EXPECT_EQ(splat_texture_capacity(4'000'000'000u), 2'147'483'647u);
    EXPECT_EQ(to_string(SplatOpenLimits{3'000'000, {}, 8192}), "texture limit 8192, 3 MB of video memory free");
}

TEST(SpatialKeys, InterleaveTwentyOneBitsPerAxis) {
    std::vector<Splat> splats(3);
    splats[0].position = {0, 0, 0};
    splats[1].position = {1, 1, 1};
    splats[2].position = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
    const auto keys = splat_morton_keys(splats, {0, 0, 0}, {1, 1, 1}, {0, 3});
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].first, 0u);
    EXPECT_EQ(keys[1].first, (1ull << 63) - 1);
    EXPECT_EQ(keys[2], (std::pair<std::uint64_t, std::uint32_t>{0, 2}));
    splats[0].position = {1, 0, 0};
    EXPECT_EQ(splat_morton_keys(splats, {0, 0, 0}, {1, 1, 1}, {0, 1})[0].first, 0x1249249249249249ull);
}

TEST(SpatialBlocks, PadTheBoxByTheLargestFootprint) {
    std::vector<Splat> splats(3);
    splats[0] = {.position = {0, 0, 0}, .scale = {1, -2, 0.5f}, .opacity = 0.5f};
    splats[1] = {.position = {10, 1, 1}, .scale = {0.1f, 0.1f, 0.1f}, .opacity = 2.0f};
    splats[2] = {.position = {std::numeric_limits<float>::infinity(), 0, 0}, .scale = {100, 100, 100}, .opacity = 1};
    const std::uint32_t all[] = {0, 1, 2};
    const SplatBlockBox box = splat_block_bounds(all, splats);
    EXPECT_FLOAT_EQ(box.min[0], -8.0f);  // the margin of splat 0: 2 × 4
    EXPECT_FLOAT_EQ(box.max[0], 18.0f);
    const std::uint32_t boosted[] = {1};
    EXPECT_NEAR(splat_block_bounds(boosted, splats).max[0] - 10.0f, 0.463f, 1e-3f);
    const std::uint32_t none[] = {2};
    EXPECT_EQ(splat_block_bounds(none, splats), SplatBlockBox{});
}

TEST(SpatialRayQuery, CompositesFrontToBack) {
    std::vector<Splat> splats(3);
    splats[0] = {.rotation = {1, 0, 0, 0}, .position = {0, 0, 5}, .scale = {0.1f, 0.1f, 0.1f}, .opacity = 0.3f};
    splats[1] = {.rotation = {1, 0, 0, 0}, .position = {0, 0, 3}, .scale = {0.1f, 0.1f, 0.1f}, .opacity = 0.3f};
    splats[2] = {.rotation = {1, 0, 0, 0}, .position = {0, 0, 9}, .scale = {0.1f, 0.1f, 0.1f}, .opacity = 1.0f};
    SplatSpatialIndex index{{0, 1, 2}, {}};
    index.block_boxes.push_back(splat_block_bounds(index.order, splats));
    float t = 1.0f;
    const RayHit hit = spatial_ray_query(index, splats, {0, 0, 0}, {0, 0, 2}, 0, 100, t);
    EXPECT_TRUE(hit.is_hit);
    EXPECT_FLOAT_EQ(hit.depth, 2.5f);  // the second splat met, at z = 5, in units of |direction|
    EXPECT_FLOAT_EQ(t, 0.49f);
    float away = 1.0f;
    EXPECT_FALSE(spatial_ray_query(index, splats, {0, 0, 0}, {0, 0, -1}, 0, 100, away).is_hit);
    EXPECT_EQ(away, 1.0f);
    float zero = 1.0f;
    EXPECT_FALSE(spatial_ray_query(index, splats, {0, 0, 0}, {0, 0, 0}, 0, 100, zero).is_hit);
    float past = 1.0f;  // only the far splat counts beyond 6: it is opaque
    EXPECT_FLOAT_EQ(spatial_ray_query(index, splats, {0, 0, 0}, {0, 0, 1}, 6, 100, past).depth, 9.0f);
}

}  // namespace
}  // namespace nuvra::video::splat
