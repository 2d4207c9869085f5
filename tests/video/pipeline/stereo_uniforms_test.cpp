// The stereo shift and split uniforms as the GPU sees them: the shift pair is written only when
// it changes, the split rectangles per view mode.
#include <cmath>
#include <limits>

#include "gpu/gpu_fixture.h"
#include "video/pipeline/stereo_uniforms.h"

namespace nuvra::video::pipeline {
namespace {

using gpu::Buffer;
using settings::ViewMode;
using gpu::BufferUsage;
using gpu::test::value;

class StereoUniformsTest : public gpu::test::GpuTest {
protected:
    void SetUp() override {
        gated_ = GatedQueue(device().queue());
        auto encoder = value(device().create_command_encoder());
        for (auto& b : buffers_) {
            b = value(device().create_buffer({.label = "stereo-uniform", .size = 16,
                                              .usage = BufferUsage::Uniform | BufferUsage::CopyDst | BufferUsage::CopySrc}));
            encoder.clear_buffer(b);
        }
        run(encoder);
        for (std::size_t i = 0; i < 5; ++i) state_.packing_uniforms[i] = &buffers_[i];
        state_.split_uniforms = {&buffers_[5], &buffers_[6]};
    }

    // Sends what is staged, then reads the four floats of buffer `i`.
    std::array<float, 4> contents(std::size_t i) {
        gated_.flush();
        auto readback = value(device().create_buffer({.size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_buffer_to_buffer(buffers_[i], 0, readback, 0, 16);
        run(encoder);
        const auto floats = read<float>(readback);
        return {floats[0], floats[1], floats[2], floats[3]};
    }

    GatedQueue gated_;
    std::array<Buffer, 7> buffers_;
    StereoUniformState state_;
};

// Side by side gives each eye one half; other modes the whole picture.
EyeSourceRect halves(ViewMode mode, std::uint32_t eye, std::int32_t, std::int32_t, std::uint32_t) {
    if (mode == ViewMode::SbsHalf || mode == ViewMode::SbsFull) return {0.5f, 1.0f, 0.5f * static_cast<float>(eye), 0.0f};
    return {};
}

TEST_F(StereoUniformsTest, TheShiftPairIsWrittenOnlyWhenItChanges) {
    write_stereo_shift_uniforms(state_, {0.02f, 0.01f}, gated_);
    EXPECT_TRUE(gated_.has_pending_writes());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(contents(i), (std::array<float, 4>{0.02f, 0.01f, 0, 0})) << i;
    EXPECT_EQ(contents(4), (std::array<float, 4>{0, 0, 0, 0}));  // mono is not written

    write_stereo_shift_uniforms(state_, {0.02f, 0.01f}, gated_);
    EXPECT_FALSE(gated_.has_pending_writes());
    write_stereo_shift_uniforms(state_, {-0.02f, 0.01f}, gated_);  // the eyes were swapped
    EXPECT_EQ(contents(0)[0], -0.02f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    write_stereo_shift_uniforms(state_, {nan, 0.0f}, gated_);
    gated_.flush();
    write_stereo_shift_uniforms(state_, {nan, 0.0f}, gated_);
    EXPECT_TRUE(gated_.has_pending_writes());  // a NaN never equals the last pair
}

TEST_F(StereoUniformsTest, SplitRectanglesFollowTheViewMode) {
    state_.view_mode = ViewMode::Rgbd;
    write_stereo_split_uniforms(state_, halves, gated_);
    EXPECT_FALSE(gated_.has_pending_writes());

    state_.view_mode = ViewMode::TwoD;
    write_stereo_split_uniforms(state_, halves, gated_);
    EXPECT_EQ(contents(5), (std::array<float, 4>{1, 1, 0, 0}));
    EXPECT_EQ(contents(6), (std::array<float, 4>{1, 1, 0, 0}));

    state_.view_mode = ViewMode::SbsHalf;
    state_.view_rect = {0.25f, 0, 0.5f, 1};
    write_stereo_split_uniforms(state_, halves, gated_);
    EXPECT_EQ(contents(5), (std::array<float, 4>{0.25f, 1, 0.125f, 0}));
    EXPECT_EQ(contents(6), (std::array<float, 4>{0.25f, 1, 0.625f, 0}));
}

TEST(StereoSplitRows, RowsFollowTheViewRectangleOutsideSideBySideAndTopBottom) {
    StereoUniformState state{.view_mode = ViewMode::RowInterleaved, .view_rect = {0, 0, 1, 0.5f}, .input_height = 1080};
    EXPECT_EQ(stereo_split_rows(state), 540u);
    state.view_rect.height = 0.0001f;
    EXPECT_EQ(stereo_split_rows(state), 1u);
    state.view_mode = ViewMode::TbHalf;  // top and bottom: the whole height
    EXPECT_EQ(stereo_split_rows(state), 1080u);
    state = {.view_mode = ViewMode::TwoD, .view_rect = {0, 0, 1, 0.5f}, .input_height = 5};
    EXPECT_EQ(stereo_split_rows(state), 3u);  // 2.5 rounds away from zero
}

}  // namespace
}  // namespace nuvra::video::pipeline
