// The UI renderer on the CPU Vulkan device: a frame with a rounded rect, an icon and a line of
// text, drawn into both eye canvases and read back, against a reference picture; elements at a
// depth part between the eyes; a changed surface format gets pipelines for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gpu/gpu_fixture.h"
#include "ui/renderer/ui_gpu_frame.h"
#include "support/xvfb_session.h"
#include "ui/text/dejavu.h"
#include "ui/baked/baked.h"
#include "ui/draw.h"
#include "ui/renderer/backdrop_blur.h"
#include "ui/renderer/renderer.h"
#include "ui/text/text_draw.h"
#include "ui/thumb_atlas.h"

namespace nuvra::ui {
namespace {

using gpu::test::value;

constexpr std::uint32_t kWidth = 128, kHeight = 64;

class UiRendererGpu : public testing::UiGpuFrame {
protected:
    static UiContext context() { return frame_context(kWidth, kHeight); }
    std::array<std::vector<std::uint8_t>, 2> draw(UiRenderer& r, UiContext& ctx, float eye_separation,
                                                  gpu::Format format = gpu::Format::Rgba8Unorm,
                                                  std::function<void(UiFrameDraw&)> adjust = {}) {
        return draw_frame(r, ctx, kWidth, kHeight, eye_separation, format, std::move(adjust));
    }
};

using testing::difference;
using testing::Difference;

// The leftmost column whose pixel on row `y` has alpha above half.
int first_opaque_column(const std::vector<std::uint8_t>& rgba, int y) {
    for (int x = 0; x < static_cast<int>(kWidth); ++x)
        if (rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 3] > 128) return x;
    return -1;
}

void record_scene(UiContext& ctx) {
    ctx_fill_rect(ctx, {4, 4, 40, 24}, {0.9f, 0.2f, 0.1f, 1}, 6, 1);
    ctx_draw_icon(ctx, {52, 4, 24, 24}, 9, {1, 1, 1, 1});  // the play triangle
    ctx_draw_text(ctx, 4, 36, 4, {1, 1, 0.6f, 1}, "Nuvra 3D");
}

TEST_F(UiRendererGpu, ARectAnIconAndTextMatchTheReferenceInBothEyes) {
    UiRenderer r = renderer();
    UiContext ctx = context();
    record_scene(ctx);
    const auto eyes = draw(r, ctx, 0.0f);
    ASSERT_EQ(eyes[0].size(), std::size_t{kWidth} * kHeight * 4);

    const std::filesystem::path reference_file = std::filesystem::path(NUVRA_UI_TEST_DATA) / "ui_frame.png";
    std::ifstream in(reference_file, std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    auto reference = baked::decode_png_rgba(png);
    // The frame as drawn, for a person to look at (and to renew the reference from).
    std::ofstream(test::test_output_dir() / "ui_frame_left.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(eyes[0].data()), static_cast<std::streamsize>(eyes[0].size()));
    ASSERT_TRUE(reference) << reference_file;
    ASSERT_EQ(reference->width, kWidth);
    ASSERT_EQ(reference->height, kHeight);
    for (int eye = 0; eye < 2; ++eye) {
        const Difference d = difference(eyes[eye], reference->rgba);
        EXPECT_LT(d.mean, 2.0) << "eye " << eye;
        EXPECT_LT(d.share_off, 0.01) << "eye " << eye;
    }
    // Each part is there: opaque red inside the rect, white inside the triangle, yellow text.
    auto at = [&](int x, int y) { return &eyes[0][(static_cast<std::size_t>(y) * kWidth + x) * 4]; };
    EXPECT_GT(at(24, 16)[0], 200);
    EXPECT_LT(at(24, 16)[1], 80);
    EXPECT_GT(at(62, 16)[1], 200);
    int text_pixels = 0;
    for (int y = 36; y < 60; ++y)
        for (int x = 4; x < 120; ++x) text_pixels += at(x, y)[3] > 128;
    EXPECT_GT(text_pixels, 60);
}

TEST_F(UiRendererGpu, ElementsAtADepthMoveApartBetweenTheEyes) {
    UiRenderer r = renderer();
    UiContext ctx = context();
    ctx_push_group(ctx, {.depth = 1});
    ctx_fill_rect(ctx, {40, 8, 40, 40}, {1, 1, 1, 1}, 0, 0.5f);
    ctx_pop_group(ctx);
    // Depth 1 with a factor of 0.1 at 128 pixels: 6.4 pixels right in the left eye, left in the right.
    const auto eyes = draw(r, ctx, 0.1f);
    ASSERT_FALSE(eyes[0].empty());
    const int left = first_opaque_column(eyes[0], 24), right = first_opaque_column(eyes[1], 24);
    EXPECT_NEAR(left, 46, 1);
    EXPECT_NEAR(right, 33, 1);
}

// A 4 x 4 opaque picture of one colour per key.
std::vector<std::uint8_t> thumb_pixels(std::uint64_t key) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(255 - key), 77, 255});
    return pixels;
}

bool draw_thumb(UiContext& ctx, std::uint64_t key, Rect rect = {0, 0, 4, 4}) {
    const auto pixels = thumb_pixels(key);
    return thumb_draw(ctx, rect, key, ThumbPicture{4, 4, pixels}, 0);
}

TEST_F(UiRendererGpu, The129thDistinctThumbnailTakesTheLeastRecentlyUsedTile) {
    UiRenderer r = renderer();
    UiContext ctx = context();
    const auto frame = [&](auto&& record) {
        ui_frame_begin(ctx, Instant{} + std::chrono::seconds(2), kWidth, kHeight, kHeight);
        record();
        return draw(r, ctx, 0.0f);
    };
    frame([&] {
        for (std::uint64_t key = 0; key < 128; ++key) ASSERT_TRUE(draw_thumb(ctx, key));
        EXPECT_FALSE(draw_thumb(ctx, 500));  // every tile is asked for in this frame
    });
    frame([&] {
        for (std::uint64_t key = 0; key < 128; ++key)
            if (key != 7 && key != 99) {
                ASSERT_TRUE(draw_thumb(ctx, key));
            }
    });
    // Keys 7 and 99 were last asked for two frames ago; 99 is asked for now, so 7's tile goes.
    const auto eyes = frame([&] {
        ASSERT_TRUE(draw_thumb(ctx, 99));
        ASSERT_TRUE(draw_thumb(ctx, 128, {8, 8, 16, 16}));
    });
    const ThumbAtlas& atlas = ctx.thumbs[thumb_atlas::File];
    EXPECT_EQ(atlas.slots[7].key, 128u * 2);
    EXPECT_EQ(atlas.slots[99].key, 99u * 2);

    // The atlas texture exists now, and its new tile shows in the canvas of both eyes.
    EXPECT_TRUE(r.thumb_texture(thumb_atlas::File));
    for (int eye = 0; eye < 2; ++eye) {
        ASSERT_FALSE(eyes[eye].empty());
        const std::uint8_t* p = &eyes[eye][(16 * std::size_t{kWidth} + 16) * 4];
        EXPECT_NEAR(p[0], 128, 3) << eye;
        EXPECT_NEAR(p[1], 127, 3) << eye;
        EXPECT_EQ(p[3], 255) << eye;
    }
}

TEST_F(UiRendererGpu, GlassShowsTheBlurredPictureOfItsOwnEyeOnly) {
    UiRenderer r = renderer();
    auto blur = value(BackdropBlur::create(device(), gpu::Format::Rgba8Unorm));
    // The frame behind: the left eye's half black, the right eye's white (side by side).
    gpu::Texture source = value(device().create_texture({.label = "test-backdrop-source",
                                                         .size = {kWidth, kHeight, 1},
                                                         .format = gpu::Format::Rgba8Unorm,
                                                         .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc}));
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4, 255);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth / 2; ++x) std::fill_n(&pixels[(y * kWidth + x) * 4], 3, 0);
    queue.write_texture({.texture = &source}, std::as_bytes(std::span(pixels)), {.bytes_per_row = 4 * kWidth},
                        {kWidth, kHeight, 1});
    // A frame whose whole canvas is glass, over `source` packed as `packing`.
    const auto glass_frame = [&](Instant now, std::uint32_t packing) {
        UiContext ctx = context();
        ctx_draw_backdrop_panel(ctx, {0, 0, kWidth, kHeight}, {0, 0, 0, 0}, {}, 0, 0, {.amount = 1});
        EXPECT_TRUE(ctx.flags.backdrop_needed);
        return draw(r, ctx, 0.0f, gpu::Format::Rgba8Unorm, [&](UiFrameDraw& frame) {
            frame.now = now;
            frame.blur = &blur;
            frame.backdrop_source = &source;
            frame.width = kWidth;
            frame.height = kHeight;
            frame.packing = packing;
            frame.is_packed = true;
            frame.is_backdrop_wanted = true;
        });
    };
    const Instant start = Instant{} + std::chrono::seconds(5);
    glass_frame(start, 0);
    const auto eyes = glass_frame(start + std::chrono::milliseconds(300), 0);  // faded in over 200 ms
    ASSERT_FALSE(eyes[0].empty());
    EXPECT_EQ(blur.seam_mode(), 1);
    const std::uint32_t generation = blur.generation();
    EXPECT_EQ(generation, 1u);
    auto at = [&](int eye, int x, int y) { return &eyes[eye][(static_cast<std::size_t>(y) * kWidth + x) * 4]; };
    // The left eye's glass shows its black half even at the edge next to the white one.
    for (int x : {2, 64, 120}) {
        EXPECT_LT(at(0, x, 32)[0], 30) << x;
        EXPECT_GT(at(1, 128 - x, 32)[0], 225) << x;
        EXPECT_EQ(at(0, x, 32)[3], 255) << x;
    }

    // Top and bottom at the same size: the same textures, new parameters.
    glass_frame(start + std::chrono::milliseconds(400), 1);
    EXPECT_EQ(blur.seam_mode(), 2);
    EXPECT_EQ(blur.generation(), generation);
}

TEST_F(UiRendererGpu, AHiddenUiDrawsNothingButItsUrgentNotices) {
    UiRenderer r = renderer();
    UiContext ctx = context();
    ctx.flags.focus_targets_accepted = false;  // hidden
    record_scene(ctx);
    auto shown = prepare_ui_draw(r, ctx, device(), queue, 0, 0, false, 0, 0, 0);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(*shown);
    EXPECT_TRUE(ctx.layers[layer::Base].primitives.empty());
    EXPECT_TRUE(ctx.text[layer::Base].empty());

    ctx = context();
    ctx.flags.focus_targets_accepted = false;
    record_scene(ctx);
    ctx_enter_layer(ctx, layer::Toast);
    ctx_fill_rect(ctx, {80, 40, 40, 20}, {1, 1, 1, 1}, 0, 0.5f);
    ctx_leave_layer(ctx, layer::Toast);
    const auto eyes = draw(r, ctx, 0.0f);
    ASSERT_FALSE(eyes[0].empty());
    auto alpha = [&](int x, int y) { return eyes[0][(static_cast<std::size_t>(y) * kWidth + x) * 4 + 3]; };
    EXPECT_EQ(alpha(100, 50), 255);  // the notice
    EXPECT_EQ(alpha(24, 16), 0);     // not the rest of the UI
}

TEST_F(UiRendererGpu, ANewSurfaceFormatGetsPipelinesForIt) {
    UiRenderer r = renderer();
    const SurfaceDescription hdr{.luminance = LuminanceKind::SceneReferred,
                                 .sdr_white_nits = 240,
                                 .colour_space = SurfaceColourSpace::ExtendedLinearSrgb,
                                 .format = gpu::Format::Rgba16Float};
    ASSERT_TRUE(r.rebuild_pipelines(device(), hdr));
    EXPECT_EQ(r.surface(), hdr);
    EXPECT_FLOAT_EQ(r.hdr_white_scale(), 3.0f);

    UiContext ctx = context();
    record_scene(ctx);
    const auto eyes = draw(r, ctx, 0.0f, gpu::Format::Rgba16Float);
    ASSERT_EQ(eyes[0].size(), std::size_t{kWidth} * kHeight * 8);
    // Half floats inside the rect: red near 0.9, alpha 1.0 (0x3C00).
    const std::uint8_t* p = &eyes[0][(16 * std::size_t{kWidth} + 24) * 8];
    EXPECT_EQ(p[6] | p[7] << 8, 0x3C00);
    EXPECT_GT(p[0] | p[1] << 8, 0x3800);  // above 0.5
}

}  // namespace
}  // namespace nuvra::ui
