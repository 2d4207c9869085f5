// Brick summaries and the cutting of finished volumes into what the drawing keeps.
#include <gtest/gtest.h>

#include <numeric>

#include "input/volume_source/volume_source.h"

namespace nuvra::input::volume_source {
namespace {

using Range = std::pair<std::uint16_t, std::uint16_t>;

TEST(BrickSummary, RangesSpanTheBricksAround) {
    // 10 x 9 x 17 voxels: 2 x 2 x 3 bricks, the last ones partial.
    const std::array<std::uint32_t, 3> dims{10, 9, 17};
    std::vector<std::uint16_t> samples(10 * 9 * 17, 100);
    auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) -> std::uint16_t& {
        return samples[(std::size_t{z} * 9 + y) * 10 + x];
    };
    at(9, 0, 16) = 500;  // brick (1, 0, 2)
    at(0, 8, 0) = 7;     // brick (0, 1, 0)
    const auto summary = load_volume_samples(samples, dims);
    EXPECT_EQ(summary.bricks, (std::array<std::uint32_t, 3>{2, 2, 3}));
    ASSERT_EQ(summary.ranges.size(), 12u);
    auto brick = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return summary.ranges[(z * 2 + y) * 2 + x]; };
    EXPECT_EQ(brick(0, 0, 0), (Range{7, 100}));   // 500 lies two bricks away along z
    EXPECT_EQ(brick(0, 0, 1), (Range{7, 500}));   // both within one brick
    EXPECT_EQ(brick(1, 1, 2), (Range{100, 500}));
    EXPECT_EQ(brick(0, 1, 2), (Range{100, 500}));
}

TEST(BrickSummary, WrongSampleCountStopsTheProgram) {
    const std::vector<std::uint16_t> samples(7);
    EXPECT_DEATH(load_volume_samples(samples, {2, 2, 2}), "one sample per voxel");
}

volume::Volume volume_of(std::uint64_t time_points) {
    volume::Volume v;
    v.dims = {4, 3, 2};
    v.time_points = time_points;
    v.time_step_s = 0.25;
    v.value_min = -5;
    v.value_max = 5;
    v.default_window = std::pair{0.0, 10.0};
    v.index_to_patient[0] = 2;
    v.samples.resize(24 * time_points);
    std::iota(v.samples.begin(), v.samples.end(), std::uint16_t{0});
    return v;
}

TEST(VolumeSource, StillVolumeMovesItsSamples) {
    auto volume = volume_of(1);
    const auto* data = volume.samples.data();
    const auto source = split_volume_into_chunks(std::move(volume));
    EXPECT_EQ(source.current_samples.data(), data);
    EXPECT_FALSE(source.all_samples);
    EXPECT_TRUE(source.frame_bricks.empty());
    EXPECT_EQ(source.time_step_s, 0);
    EXPECT_EQ(source.current_bricks.ranges, (std::vector<Range>{{0, 23}}));
    EXPECT_EQ(source.default_window, (std::pair{0.0, 10.0}));
    EXPECT_EQ(source.index_to_patient[0], 2);
    EXPECT_FALSE(source.uploaded_samples || source.uploaded_bricks);
}

TEST(VolumeSource, SeriesKeepsEveryPointInTime) {
    auto volume = volume_of(8);
    volume.samples.resize(volume.samples.size() + 5);  // a rest shorter than one grid
    const auto source = split_volume_into_chunks(std::move(volume));
    ASSERT_EQ(source.frame_bricks.size(), 8u);
    EXPECT_EQ(source.frame_bricks[7].ranges, (std::vector<Range>{{168, 191}}));
    ASSERT_EQ(source.current_samples.size(), 24u);
    EXPECT_EQ(source.current_samples.back(), 23);
    EXPECT_EQ(source.current_bricks.ranges, source.frame_bricks[0].ranges);
    ASSERT_TRUE(source.all_samples);
    EXPECT_EQ(source.all_samples->size(), 8u * 24 + 5);
    EXPECT_EQ(source.time_step_s, 0.25);
    EXPECT_EQ(source.frame_voxels, 24u);
    EXPECT_EQ(source.current_time_point, 0u);
}

}  // namespace
}  // namespace nuvra::input::volume_source
