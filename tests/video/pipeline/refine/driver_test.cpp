// The refinement driver on the CPU Vulkan device: a static clip with noisy depth steadies by the
// factor the history weight gives and a scene cut starts over; the stages run in their order;
// Repeat does not advance the held estimates; a resize carries the flow over scaled; a depth that
// does not come from the model passes straight to the stabiliser.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "video/pipeline/refine/internal/stages.h"
#include "video/pipeline/refine/refine_gpu_fixture.h"

namespace nuvra::video::pipeline::refine::test {
namespace {

constexpr std::uint32_t kSide = 64;
constexpr std::int64_t kFrameTicks = 400'000;  // 25 frames a second

// The static scene: its depth (a slope and a near block) and its picture.
float scene_depth(std::uint32_t x, std::uint32_t y) {
    if (x >= 20 && x < 44 && y >= 16 && y < 48) return 0.75f;
    return 0.25f + 0.2f * float(y) / kSide;
}

std::vector<std::uint8_t> scene_picture(std::uint32_t w, std::uint32_t h, int shift = 0) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t sx = x - std::uint32_t(shift);
            const auto v = std::uint8_t((sx * 37 + y * 91 + (sx * y) % 17 * 11) % 200 + 30);
            for (int c = 0; c < 3; ++c) rgba[(std::size_t{y} * w + x) * 4 + std::size_t(c)] = v;
            rgba[(std::size_t{y} * w + x) * 4 + 3] = 255;
        }
    return rgba;
}

class DriverTest : public RefineGpuTest {
protected:
    RefinementState state = value(RefinementState::build(device(), queue_));
    StageTexture map, stable;

    void size_maps(std::uint32_t w, std::uint32_t h) {
        constexpr auto usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc;
        map = value(make_stage_texture(device(), "test-raw-depth", {w, h}, gpu::Format::R8Unorm, usage));
        stable = value(make_stage_texture(device(), "test-stable-depth", {w, h}, gpu::Format::Rgba8Unorm,
                                          gpu::TextureUsage::Storage | gpu::TextureUsage::CopySrc | gpu::TextureUsage::Sampled));
        state.width = w, state.height = h;
        state.depth_map = &map.texture, state.depth_view = &map.view, state.carried_depth_view = &map.view;
        state.stabilised_view = &stable.view;
        state.model_map = true;
        state.resized = true;
    }

    // One depth map through the driver; the stabilised map back.
    std::vector<float> refine(const std::vector<float>& depth, std::int64_t frame, RefinementReplay replay,
                              std::shared_ptr<const std::vector<std::uint8_t>> guide, bool* reset = nullptr,
                              gpu::GpuPassTimer* timer = nullptr) {
        Img img(int(state.width), int(state.height), Store::Byte);
        for (std::size_t i = 0; i < depth.size(); ++i) img.px[i] = {depth[i], 0, 0, 1};
        write(map, img);
        state.pending_guide = GuideInput{.stamp = FrameStamp::media(frame * kFrameTicks), .pixels = std::move(guide),
                                         .range = {.present = true, .low = 0.0f, .high = 10.0f}};
        if (timer) timer->begin_frame();
        record([&](gpu::CommandEncoder& e) {
            auto result = refine_depth_map(state, device(), queue_, e, timer, true, replay);
            ASSERT_TRUE(result) << result.error().message;
            if (reset) *reset = *result;
        });
        const Img out = read_texture(stable.texture);
        std::vector<float> values;
        for (const V4& v : out.px) values.push_back(v[0]);
        return values;
    }
};

double rms_change(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / double(a.size()));
}

TEST_F(DriverTest, NoisyDepthOfAStaticClipSteadiesByTheHistoryWeightAndACutStartsOver) {
    size_maps(kSide, kSide);
    const auto picture = std::make_shared<const std::vector<std::uint8_t>>(scene_picture(kSide, kSide));
    std::mt19937 random(55);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> previous_in, previous_out;
    double in_change = 0, out_change = 0;
    int measured = 0;
    for (int frame = 0; frame < 48; ++frame) {
        std::vector<float> depth(std::size_t{kSide} * kSide);
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x)
                depth[y * kSide + x] = std::round(std::clamp(scene_depth(x, y) + noise(random), 0.0f, 1.0f) * 255) / 255;
        const auto out = refine(depth, frame, RefinementReplay::Advance, picture);
        if (frame >= 16) {
            in_change += rms_change(depth, previous_in);
            out_change += rms_change(out, previous_out);
            ++measured;
        }
        previous_in = depth, previous_out = out;
    }
    // A texel keeps w = 0.85 of its history: a steady history changes by (1 - w) / sqrt(1 + w) of
    // the input's frame-to-frame change.
    const double w = 0.85;
    const double expected = (1 - w) / std::sqrt(1 + w);
    const double ratio = out_change / in_change;
    EXPECT_NEAR(ratio, expected, 0.2 * expected) << "input " << in_change / measured << ", output " << out_change / measured;

    // A cut: the next map shows as it comes.
    std::vector<float> cut(std::size_t{kSide} * kSide);
    for (std::size_t i = 0; i < cut.size(); ++i) cut[i] = float((i * 7) % 256) / 255;
    bool reset = false;
    const auto out = refine(cut, 48, RefinementReplay::Restart, picture, &reset);
    EXPECT_TRUE(reset);
    double worst = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) worst = std::max(worst, double(std::abs(out[i] - cut[i])));
    EXPECT_LE(worst, 1.0 / 255 + 1e-6);
}

TEST_F(DriverTest, TheStagesRunInTheirOrderWithTheirPassLabels) {
    size_maps(kSide, kSide);
    state.settings = {.edge_width_percent = 4.0f, .edge_band_on = true, .edge_width_on = true, .edge_inset = 0.25f,
                      .edge_contrast = 0.75f, .edge_contrast_reach = 6.0f, .edge_contrast_hold = true,
                      .line_correction = LineCorrection::StreamlineMean, .fine_structure = true, .lattice_on = true};
    auto timer = value(gpu::GpuPassTimer::create(device(), 32));
    std::vector<float> depth(std::size_t{kSide} * kSide);
    for (std::uint32_t i = 0; i < depth.size(); ++i) depth[i] = scene_depth(i % kSide, i / kSide);
    for (int frame = 0; frame < 3; ++frame)
        refine(depth, frame, RefinementReplay::Advance,
               std::make_shared<const std::vector<std::uint8_t>>(scene_picture(kSide, kSide, frame)), nullptr, &timer);
    const std::vector<std::string> expected = {"motion", "edge-width", "edge-inset", "temporal-stabilization", "lattice-detection",
                                               "lattice-flattening", "thin-lines", "temporal-stabilization"};
    EXPECT_EQ(std::vector<std::string>(timer.pass_names().begin(), timer.pass_names().end()), expected);
    // With a previous frame the motion flow is usable, and the held contrast exists.
    EXPECT_TRUE(state.stages->motion.flow_valid);
    EXPECT_TRUE(state.stages->edge_inset.held);
    EXPECT_TRUE(state.stages->line_set && state.stages->line_set->used);
}

TEST_F(DriverTest, RepeatRestoresTheHeldEstimatesSoTheyAdvanceOncePerMap) {
    size_maps(kSide, kSide);
    state.settings = {.edge_width_percent = 4.0f, .edge_band_on = true, .edge_width_on = true};
    std::vector<float> depth(std::size_t{kSide} * kSide);
    for (std::uint32_t i = 0; i < depth.size(); ++i) depth[i] = scene_depth(i % kSide, i / kSide);
    const auto picture = [](int shift) { return std::make_shared<const std::vector<std::uint8_t>>(scene_picture(kSide, kSide, shift)); };
    refine(depth, 0, RefinementReplay::Advance, picture(0));
    refine(depth, 1, RefinementReplay::Advance, picture(2));
    refine(depth, 1, RefinementReplay::Repeat, picture(2));
    const Img once = read_texture(state.stages->edge_width.textures->held.texture);
    for (int again = 0; again < 2; ++again) refine(depth, 1, RefinementReplay::Repeat, picture(2));
    const Img repeated = read_texture(state.stages->edge_width.textures->held.texture);
    EXPECT_LE(max_difference(once, repeated), 1e-6f);
    EXPECT_LE(max_difference(once, repeated, 2), 1e-6f);
    EXPECT_TRUE(state.stages->edge_width.held_valid);
}

TEST_F(DriverTest, AResizeCarriesTheFlowOverScaledToTheNewWidth) {
    size_maps(kSide, kSide);
    std::vector<float> depth(std::size_t{kSide} * kSide, 0.5f);
    for (int frame = 0; frame < 2; ++frame)
        refine(depth, frame, RefinementReplay::Advance,
               std::make_shared<const std::vector<std::uint8_t>>(scene_picture(kSide, kSide, 2 * frame)));
    ASSERT_TRUE(state.stages->motion.flow_valid);
    const Img before = read_texture(state.stages->motion.state->gated.texture);
    EXPECT_NEAR(before.at(32, 32)[0], -2.0f, 0.01f);
    size_maps(kSide / 2, kSide);
    record([&](gpu::CommandEncoder& e) { ASSERT_TRUE(refine_depth_map(state, device(), queue_, e, nullptr, false, RefinementReplay::Advance)); });
    const Img after = read_texture(state.stages->motion.state->gated.texture);
    ASSERT_EQ(after.w, int(kSide / 2));
    EXPECT_NEAR(after.at(16, 32)[0], -1.0f, 0.01f);
    EXPECT_NEAR(after.at(16, 32)[1], before.at(32, 32)[1], 0.01f);
}

TEST_F(DriverTest, ADepthNotFromTheModelSkipsTheStagesAndShowsAsItComes) {
    size_maps(kSide, kSide);
    state.settings = {.edge_width_percent = 4.0f, .edge_band_on = true, .edge_width_on = true, .edge_inset = 0.25f,
                      .line_correction = LineCorrection::SegmentMedian, .fine_structure = true};
    std::vector<float> depth(std::size_t{kSide} * kSide);
    for (std::uint32_t i = 0; i < depth.size(); ++i) depth[i] = scene_depth(i % kSide, i / kSide);
    const auto picture = std::make_shared<const std::vector<std::uint8_t>>(scene_picture(kSide, kSide));
    refine(depth, 0, RefinementReplay::Advance, picture);
    EXPECT_TRUE(state.stages->edge_width.textures);
    EXPECT_TRUE(state.stages->line_set);
    state.model_map = false;
    bool reset = false;
    const auto out = refine(depth, 1, RefinementReplay::Advance, picture, &reset);
    EXPECT_TRUE(reset);
    EXPECT_FALSE(state.stages->edge_width.textures);
    EXPECT_FALSE(state.stages->line_set);
    EXPECT_FALSE(state.stages->motion.guide_valid);
    for (std::size_t i = 0; i < depth.size(); i += 97) EXPECT_NEAR(out[i], depth[i], 1.0 / 255 + 1e-6) << i;
}

}  // namespace
}  // namespace nuvra::video::pipeline::refine::test
