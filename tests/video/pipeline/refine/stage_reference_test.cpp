// Every refinement stage on the CPU Vulkan device against its CPU reference, on small maps made
// here: a near block on a sloped background, a thin near line and a fine checker, with a guide
// picture whose bright block lines up with part of the block's edges.
#include <gtest/gtest.h>

#include <functional>

#include "detection/letterbox.h"
#include "video/pipeline/refine/cpu_reference.h"
#include "video/pipeline/refine/internal/edge_dilation.h"
#include "video/pipeline/refine/internal/edge_inset.h"
#include "video/pipeline/refine/internal/edge_width.h"
#include "video/pipeline/refine/internal/fine_structure.h"
#include "video/pipeline/refine/internal/line_probe.h"
#include "video/pipeline/refine/internal/map_resample.h"
#include "video/pipeline/refine/internal/map_upscale.h"
#include "video/pipeline/refine/internal/motion.h"
#include "video/pipeline/refine/refine_gpu_fixture.h"

namespace nuvra::video::pipeline::refine::test {
namespace {

constexpr int kW = 48, kH = 40;
// Float stages may differ by a few half-float steps (transcendentals are not correctly rounded on
// every device); 8-bit results by one code.
constexpr float kFloatTolerance = 3e-3f;
constexpr float kByteTolerance = 1.5f / 255.0f;

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Img test_depth(int w, int h, Store store = Store::Byte) {
    Img d(w, h, store);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0.2f + 0.1f * float(x) / float(w);
            if (x >= w / 4 && x < w * 5 / 8 && y >= h / 4 && y < h * 3 / 4) v = 0.8f;
            if (x >= w * 3 / 4 && x < w * 3 / 4 + 2 && y >= h / 5 && y < h * 4 / 5) v = 0.7f;
            if (x >= w * 3 / 4 + 4 && y >= h * 4 / 5) v = ((x + y) / 2) % 2 ? 0.6f : 0.3f;
            d.set(x, y, {v, v, v, 1});
        }
    return d;
}

// Grey noise over the whole picture, moved by (dx, dy): a clear best match for every texel.
Img textured_guide(int w, int h, int shift_x, int shift_y) {
    Img g(w, h, Store::Byte);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t seed = std::uint32_t((x - shift_x) * 7919 + (y - shift_y) * 104729 + 777);
            next_random(seed);
            const float v = float(next_random(seed) % 256) / 255.0f;
            g.set(x, y, {v, v, v, 1});
        }
    return g;
}

Img test_guide(int w, int h, int shift_x = 0, int shift_y = 0) {
    Img g(w, h, Store::Byte);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x - shift_x, sy = y - shift_y;
            std::uint32_t seed = std::uint32_t(sx * 7919 + sy * 104729 + 12345);
            float v = 0.3f + 0.25f * float(next_random(seed) % 1000) / 1000.0f;
            if (sx >= w / 4 && sx < w / 2 && sy >= h / 4 && sy < h * 3 / 4) v = 0.9f;
            g.set(x, y, {v, v * 0.9f, v * 0.8f, 1});
        }
    return g;
}

constexpr auto kGuideUsage = gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc;

class StageReferenceTest : public RefineGpuTest {
protected:
    struct Case {
        std::string name;
        std::function<std::pair<Img, Img>()> run;  // GPU result, CPU reference
        float tolerance;
        int channels = 1;
    };

    std::pair<Img, Img> resample_case(int w, int h, V4 multipliers) {
        const Img source = test_depth(kW, kH, Store::Half);
        auto resampler = value(build_map_resampler(device()));
        const StageTexture src = texture_of(source);
        auto dst = value(make_stage_texture(device(), "test-destination", {std::uint32_t(w), std::uint32_t(h)}));
        record([&](gpu::CommandEncoder& e) { ASSERT_TRUE(resample_map(resampler, device(), queue_, e, src, dst, multipliers)); });
        return {read_texture(dst.texture), ref_resample(source, w, h, multipliers)};
    }

    std::pair<Img, Img> motion_case() {
        auto stage = value(build_motion_pipelines(device()));
        EXPECT_TRUE(ensure_motion_state(stage, device(), queue_, kW, kH));
        MotionRef ref = make_motion_ref(kW, kH);
        for (int frame = 0; frame < 2; ++frame) {
            const Img guide = textured_guide(kW, kH, 2 * frame, frame);
            write(stage.state->guide, guide);
            record([&](gpu::CommandEncoder& e) {
                keep_previous_luma(*stage.state, e);
                record_motion_passes(stage, e, nullptr, frame > 0, true);
            });
            ref_motion_frame(ref, guide, frame > 0);
        }
        return {read_texture(stage.state->gated.texture), ref.gated};
    }

    std::pair<Img, Img> edge_width_case() {
        auto state = value(build_edge_width_pipelines(device()));
        const Img guide_img = test_guide(kW, kH), depth_img = test_depth(kW, kH);
        const StageTexture guide = texture_of(guide_img, gpu::Format::Rgba8Unorm, kGuideUsage);
        const StageTexture depth = texture_of(depth_img, gpu::Format::R8Unorm, kGuideUsage);
        const float r = 0.08f * kW, a = 1.25f;
        const EdgeWidthFrame frame{.width = kW, .height = kH, .guide = &guide.view, .depth = &depth.view, .radius = r, .aspect = a};
        record([&](gpu::CommandEncoder& e) { ASSERT_TRUE(record_edge_width(state, device(), queue_, e, nullptr, frame)); });
        return {read_texture(state.textures->gate.texture), ref_edge_width(guide_img, depth_img, r, a, 1.0f / 30.0f, 1.0f, nullptr, nullptr).gate};
    }

    std::pair<Img, Img> edge_inset_case(float contrast) {
        auto state = value(build_edge_inset_pipelines(device()));
        const Img guide_img = test_guide(kW, kH), depth_img = test_depth(kW, kH);
        const StageTexture guide = texture_of(guide_img, gpu::Format::Rgba8Unorm, kGuideUsage);
        const StageTexture depth = texture_of(depth_img, gpu::Format::R8Unorm, kGuideUsage);
        const EdgeInsetSettings settings{.edge_width_percent = 8.0f, .edge_inset = 0.25f, .edge_contrast = contrast,
                                         .edge_contrast_reach = 6.0f};
        const float a = 1.25f;
        const EdgeInsetFrame frame{.width = kW, .height = kH, .depth = &depth.view, .guide = &guide.view, .aspect = a, .settings = settings};
        record([&](gpu::CommandEncoder& e) {
            auto produced = record_edge_inset(state, device(), queue_, e, nullptr, frame);
            ASSERT_TRUE(produced && *produced);
        });
        const Img out = read_texture(state.textures->out.texture);
        // The block's edge that no line of the guide explains is pulled in; the map is not copied through.
        EXPECT_GT(max_difference(out, depth_img), 0.1f);
        return {out, ref_edge_inset(depth_img, guide_img, settings, a)};
    }

    std::pair<Img, Img> fine_structure_case(bool lattice) {
        auto stage = value(build_fine_structure_pipelines(device()));
        const Img input = test_depth(kW, kH, Store::Half);
        const StageTexture texture = texture_of(input);
        EXPECT_TRUE(ensure_fine_structure_state(stage, device(), queue_, kW, kH, gpu::Format::Rgba16Float));
        record([&](gpu::CommandEncoder& e) {
            ASSERT_TRUE(record_fine_structure(stage, device(), queue_, e, nullptr, texture.texture, {.lattice = lattice}));
        });
        const Img out = read_texture(stage.state->out.texture);
        // The thin near line fades towards the depth around it.
        EXPECT_LT(out.r(kW * 3 / 4, kH / 2), input.r(kW * 3 / 4, kH / 2) - 0.1f);
        return {out, ref_fine_structure(input, lattice, nullptr)};
    }

    std::pair<Img, Img> dilation_case(float radius, std::uint32_t mode, float blur) {
        auto stage = value(build_edge_dilation_pipelines(device()));
        const Img input = test_depth(kW, kH, Store::Byte);
        const StageTexture in = texture_of(input, gpu::Format::Rgba8Unorm);
        auto out = value(make_stage_texture(device(), "test-dilated", {kW, kH}, gpu::Format::Rgba8Unorm, kStageUsage));
        const float a = 1.25f;
        const EdgeDilationCall call{.input = &in.view, .output = &out.view, .width = kW, .height = kH, .radius = radius,
                                    .mode = mode, .blur = blur, .aspect = a};
        record([&](gpu::CommandEncoder& e) { ASSERT_TRUE(edge_dilation_apply(stage, device(), queue_, e, call, nullptr)); });
        const EdgeDilationPlan plan = edge_dilation_plan(radius, mode, a, {kW, kH}, UINT64_MAX);
        return {read_texture(out.texture), ref_edge_dilation(input, radius, mode, blur, a, plan)};
    }

    std::pair<Img, Img> upscale_case(int w, int h) {
        auto upscaler = value(build_map_upscale(device()));
        auto sampler = value(device().create_sampler({.mag_filter = gpu::FilterMode::Linear, .min_filter = gpu::FilterMode::Linear}));
        const Img map = test_depth(kW, kH), guide = test_guide(kW, kH);
        std::vector<std::uint8_t> map_bytes, guide_bytes;
        for (const V4& v : map.px) map_bytes.push_back(std::uint8_t(std::lround(v[0] * 255)));
        for (const V4& v : guide.px)
            for (int c = 0; c < 4; ++c) guide_bytes.push_back(std::uint8_t(std::lround(v[std::size_t(c)] * 255)));
        constexpr auto usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled;
        auto map_target = value(make_stage_texture(device(), "test-map", {std::uint32_t(w), std::uint32_t(h)}, gpu::Format::R8Unorm, usage));
        auto guide_target = value(make_stage_texture(device(), "test-guide", {std::uint32_t(w), std::uint32_t(h)}, gpu::Format::Rgba8Unorm, usage));
        EXPECT_TRUE(run_map_upscale(upscaler, device(), queue_, sampler, kW, kH, std::span<const std::uint8_t>(map_bytes),
                                    std::span<const std::uint8_t>(guide_bytes), map_target.view, &guide_target.texture));
        EXPECT_TRUE(device().queue().wait(queue_.flush(), std::chrono::seconds(30)));
        const Img shown = read_texture(map_target.texture);
        // Restore puts the kept sources back over whatever the targets hold meanwhile.
        write(map_target, Img(w, h, Store::Byte));
        write(guide_target, Img(w, h, Store::Byte));
        EXPECT_TRUE(map_upscale_restore(upscaler, device(), queue_, map_target.texture, &guide_target.texture));
        EXPECT_TRUE(device().queue().wait(queue_.flush(), std::chrono::seconds(30)));
        const Img restored_map = read_texture(map_target.texture), restored_guide = read_texture(guide_target.texture);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                EXPECT_NEAR(restored_map.r(x, y), map.r(x, y), 1e-6) << x << "," << y;
                EXPECT_NEAR(restored_guide.at(x, y)[1], guide.at(x, y)[1], 1e-6) << x << "," << y;
            }
        return {shown, ref_resample(map, w, h, {1, 1, 1, 1})};
    }
};

TEST_F(StageReferenceTest, EveryStageMatchesItsCpuReference) {
    const std::vector<Case> cases = {
        {"map resample, larger, flow multipliers", [&] { return resample_case(71, 53, {2.0f, 0.5f, 1, 1}); }, kFloatTolerance, 2},
        {"map resample, smaller", [&] { return resample_case(17, 11, {1, 1, 1, 1}); }, kFloatTolerance},
        {"motion guide, gated flow of a moved picture", [&] { return motion_case(); }, kFloatTolerance, 3},
        {"edge width, first frame", [&] { return edge_width_case(); }, kFloatTolerance, 3},
        {"edge inset", [&] { return edge_inset_case(0.0f); }, kByteTolerance},
        {"edge inset with the contrast term", [&] { return edge_inset_case(0.75f); }, kByteTolerance},
        {"fine structure, thin lines", [&] { return fine_structure_case(false); }, kByteTolerance},
        {"fine structure, lattices and thin lines", [&] { return fine_structure_case(true); }, kByteTolerance},
        {"edge dilation, blurred plateau", [&] { return dilation_case(3.6f, 1, 0.5f); }, kByteTolerance},
        {"edge dilation, plateau without blur", [&] { return dilation_case(5.0f, 1, 0.0f); }, kByteTolerance},
        {"edge dilation, bare cone", [&] { return dilation_case(4.4f, 0, 0.5f); }, kByteTolerance},
        {"map upscale at the same size", [&] { return upscale_case(kW, kH); }, 0.5f / 255.0f},
        {"map upscale to a larger size", [&] { return upscale_case(2 * kW + 3, 2 * kH); }, 2.0f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [gpu, cpu] = c.run();
        ASSERT_EQ(gpu.w, cpu.w);
        ASSERT_EQ(gpu.h, cpu.h);
        for (int ch = 0; ch < c.channels; ++ch) EXPECT_LE(max_difference(gpu, cpu, ch), c.tolerance) << "channel " << ch;
    }
}

TEST_F(StageReferenceTest, LineProbeCountsAndSumsEveryRowAndColumn) {
    auto probe = value(build_line_probe_pipeline(device()));
    const Img picture = test_guide(kW, kH);
    const StageTexture texture = texture_of(picture, gpu::Format::Rgba8Unorm);
    struct ProbeCase {
        bool flag;
        std::int32_t value;
    };
    for (const ProbeCase pc : {ProbeCase{false, 0}, ProbeCase{true, 150}, ProbeCase{false, -60}}) {
        SCOPED_TRACE(::testing::Message() << "flag " << pc.flag << " offset " << pc.value);
        gpu::Buffer staging = value(device().create_buffer({.label = "test-lines", .size = line_probe_bytes(kH, kW),
                                                            .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        record([&](gpu::CommandEncoder& e) {
            auto lines = draw_line_probe(probe, device(), queue_, e, texture.view, {.flag = pc.flag, .value = pc.value}, kH, kW);
            ASSERT_TRUE(lines);
            e.copy_buffer_to_buffer(*lines, 0, staging, 0, line_probe_bytes(kH, kW));
        });
        const auto words = read<std::uint32_t>(staging);
        const auto expected = ref_line_probe(picture, kH, kW, pc.flag, pc.value);
        ASSERT_GE(words.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), words.begin()));
        // The decoder of black-bar detection reads the same words.
        const auto bytes = read<std::uint8_t>(staging);
        const auto decoded = detection::decode_line_probe(bytes, kH, kW);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->total, expected[kH + kW]);
        EXPECT_EQ(decoded->rows[3].value, std::min<std::uint32_t>(expected[3], 255));
    }
}

}  // namespace
}  // namespace nuvra::video::pipeline::refine::test
