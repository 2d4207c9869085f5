// The depth model's input: made on the GPU from the shown picture (turned like it), normalised
// with the model's figures, taken back once; and the source transform that places it.
#include <chrono>

#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::video::pipeline::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SourceTransform, TheRegionTurnsBackIntoTheDecodedPicture) {
    const auto now = Clock::now();
    SourceTransformState state;
    auto t = update_source_transform(state, {}, 0, now);
    EXPECT_EQ(t.generation, 1u);
    EXPECT_EQ(t.source_window, (std::array<float, 4>{1, 1, 0, 0}));
    state.region = {.start = {0.25f, 0, 0.5f, 1}, .target = {0.25f, 0, 0.5f, 1}, .started = now};
    t = update_source_transform(state, {}, 0, now);
    EXPECT_EQ(t.generation, 1u);  // nothing changed
    EXPECT_EQ(t.source_window, (std::array<float, 4>{0.5f, 1, 0.25f, 0}));
    // A turn is a new geometry: a new generation, the region back to the whole picture.
    t = update_source_transform(state, {}, 1, now);
    EXPECT_EQ(t.generation, 2u);
    EXPECT_EQ(t.region, (NormRect{}));
    state.region = {.start = {0.25f, 0, 0.5f, 1}, .target = {0.25f, 0, 0.5f, 1}, .started = now};
    t = update_source_transform(state, {}, 1, now);
    EXPECT_EQ(t.source_window, (std::array<float, 4>{1, 0.5f, 0, 0.25f}));
    // The right half of a side-by-side picture shown flat.
    t = update_source_transform(state, {0.5f, 0, 0.5f, 1}, 1, now);
    EXPECT_EQ(t.crop, (NormRect{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(t.source_window, (std::array<float, 4>{0.5f, 1, 0.5f, 0}));
}

TEST(SourceTransform, TheRegionMovesSmoothlyForASecond) {
    const auto start = Clock::now();
    const InferenceRegion region{.start = {0, 0, 1, 1}, .target = {0.2f, 0, 0.6f, 1}, .started = start};
    EXPECT_EQ(inference_region_at(region, start), (NormRect{0, 0, 1, 1}));
    const NormRect half = inference_region_at(region, start + std::chrono::milliseconds(500));
    EXPECT_NEAR(half.x, 0.1f, 1e-6);
    EXPECT_NEAR(half.w, 0.8f, 1e-6);
    EXPECT_EQ(inference_region_at(region, start + std::chrono::seconds(1)), region.target);
}

class DepthInputTest : public PipelineTest {};

TEST_F(DepthInputTest, TheShownPictureIsNormalisedForTheModelOnceAtATime) {
    constexpr std::uint32_t kSize = 32;
    VideoPipeline pipeline = build({kSize, kSize}, {kSize, kSize});
    ASSERT_TRUE(pipeline.prepare_for_source({.kind = SourceDescription::Kind::AnimatedPicture, .frame = {kSize, kSize}}, {kSize, kSize}));
    pipeline.set_view_mode(ViewMode::DepthDriven);
    std::vector<std::uint8_t> rgba(kSize * kSize * 4);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            std::uint8_t* p = &rgba[4 * (y * kSize + x)];
            p[0] = static_cast<std::uint8_t>(x * 8), p[1] = static_cast<std::uint8_t>(y * 8), p[2] = 200, p[3] = 255;
        }
    ASSERT_TRUE(pipeline.upload_rgba_picture({.width = kSize, .height = kSize, .rgba = rgba, .identity = 1}));
    const DepthStepRequest request{.tag = 7, .frame_key = 99, .input_size = kSize, .mean = {0.485f, 0.456f, 0.406f},
                                   .deviation = {0.229f, 0.224f, 0.225f}};

    auto frame = [&](bool ask) {
        if (ask) pipeline.request_depth_input(request);
        auto encoder = value(device().create_command_encoder());
        pipeline.process_frame(encoder, nullptr, nullptr);
        const auto index = queue_.submit(value(encoder.finish()));
        EXPECT_TRUE(device().queue().wait(index, std::chrono::seconds(30)));
        return index;
    };
    auto expect_input = [&](const ModelInput& input, auto source) {
        ASSERT_EQ(input.values.size(), 3u * kSize * kSize);
        EXPECT_EQ(input.tag, 7u);
        EXPECT_EQ(input.frame_key, 99u);
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const auto [sx, sy] = source(x, y);
                for (int c = 0; c < 3; ++c) {
                    const double want = (rgba[4 * (sy * kSize + sx) + c] / 255.0 - request.mean[c]) / request.deviation[c];
                    ASSERT_NEAR(input.values[c * kSize * kSize + y * kSize + x], want, 0.02) << c << " at " << x << "," << y;
                }
            }
    };

    const auto first = frame(true);
    const auto input = pipeline.take_model_input(first);
    ASSERT_TRUE(input);
    expect_input(*input, [](std::uint32_t x, std::uint32_t y) { return std::pair{x, y}; });
    EXPECT_FALSE(pipeline.take_model_input(first));  // taken once

    // Turned a quarter clockwise, the input is the turned picture.
    pipeline.set_rotation(1);
    const auto turned = frame(true);
    pipeline.request_depth_input(request);  // a second request while the input is out: declined
    const auto declined = frame(false);
    const auto turned_input = pipeline.take_model_input(declined);
    ASSERT_TRUE(turned_input);
    expect_input(*turned_input, [](std::uint32_t x, std::uint32_t y) { return std::pair{y, kSize - 1 - x}; });
    EXPECT_EQ(turned_input->transform.quarter_turns, 1u);
    EXPECT_FALSE(pipeline.take_model_input(turned));  // the declined request made nothing
    EXPECT_FALSE(pipeline.take_model_input(frame(false)));  // no request, no input
}

}  // namespace
}  // namespace nuvra::video::pipeline::test
